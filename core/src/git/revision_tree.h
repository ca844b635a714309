// The files of one revision, read as git stores them: its trees walked and its blobs fetched
// through one batch reader, so a listing and any number of reads cost one git process.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "git/git_client.h"
#include "git/listing_bounds.h"
#include "git/object_batch.h"
#include "git/repository_error.h"

namespace quillmark::git {

class RevisionTree {
 public:
  RevisionTree(const GitClient& client, const std::filesystem::path& root, std::string revision,
               const concurrency::CancellationProbe* probe);

  // The regular files `git ls-tree -r` lists under the literal path `specification` ("." for
  // everything), in git's order: links and submodules are left out, as the work tree's listing
  // leaves them out. Folders nested past git's default depth bound are refused. Every path git
  // would list (links and submodules too) is counted into `bounds` as it is walked, and the walk
  // is refused once they are passed. A cancelled probe stops the walk as it stops a read. None
  // when git cannot name the revision's tree, so the caller can let git say why.
  std::expected<std::optional<std::vector<std::string>>, RepositoryError>
  list(std::string_view specification, ListingBounds& bounds);

  // The text of the regular file (mode 100644 or 100755) at `path`, invalid UTF-8 replaced. A
  // link, a folder or a submodule is refused as not a regular file; an absent path, or a
  // revision git cannot name, is not found. A file past `size_limit` bytes is refused
  // (`FileTooLarge`) before it is read.
  std::expected<std::string, RepositoryError>
  read_file(std::string_view path, std::uint64_t size_limit = kNoObjectSizeLimit);

 private:
  struct TreeEntry {
    std::uint32_t mode = 0;
    std::string name;
    std::string id;
  };
  struct Tree {
    std::vector<TreeEntry> entries;
    // Ordered, not hashed: a crafted tree's names could all share one hash.
    std::map<std::string_view, std::size_t> by_name;
  };
  struct Found {
    std::string path;
    // Absent for the root.
    const TreeEntry* entry = nullptr;
    // The number of components of `path`.
    std::size_t depth = 0;
  };

  std::expected<const Tree*, RepositoryError> tree(const std::string& id);
  std::expected<std::optional<std::string>, RepositoryError> root_id();
  // The entry at `path` (empty components skipped); none when there is none.
  std::expected<std::optional<Found>, RepositoryError> find(std::string_view path);
  // Appends the regular files below the tree `tree_id`, which sits at `path` ("" or ending in
  // "/"), `depth` components below the root.
  std::expected<void, RepositoryError> collect(const std::string& tree_id, std::string path,
                                               std::size_t depth, ListingBounds& bounds,
                                               std::vector<std::string>& names);

  ObjectBatch batch_;
  // Not owned; none: never cancelled.
  const concurrency::CancellationProbe* probe_;
  std::string revision_;
  std::optional<std::optional<std::string>> root_id_;
  std::unordered_map<std::string, Tree> trees_;
};

} // namespace quillmark::git
