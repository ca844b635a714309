// The files of one repository side, listed and read either from the work tree as it stands on
// disk or from a branch (or any revision) through git, without touching the work tree.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "git/git_client.h"
#include "git/object_batch.h"
#include "git/repository_error.h"

namespace quillmark::git {

// What one request has read of a repository side: its whole listing, and for a branch its
// trees and the batch reader that fetches them.
class RepositoryReads;

// A repository side as one request reads it. Copies share what was read, so a reference and its
// copies belong to one request on one thread; the reads (and the git process behind them) end
// with the last copy.
struct RepositoryRef {
  // The repository root; for a bare repository the repository folder itself.
  std::filesystem::path root;
  // Absent: the work tree. Present: a revision git accepts (main, origin/main, HEAD).
  std::optional<std::string> branch;
  // Not owned; outlives the reference.
  const GitClient* client = nullptr;
  // Not owned; the request's cancellation, which stops a running batch read, a walk of the
  // branch's trees and git's own listing of it. None: never.
  const concurrency::CancellationProbe* probe = nullptr;
  // Made on first use when absent.
  std::shared_ptr<RepositoryReads> reads;
};

RepositoryRef new_repository_ref(const GitClient& client, std::string_view root,
                                 std::optional<std::string> branch);

// Repository paths ("/"-separated, relative to the root) under `path` ("" for everything), in
// git's order, regular files only on both sides (no link, no submodule). Work tree: tracked and
// untracked, not ignored. One git run lists the whole side for the reference's request; later
// listings are cut from it. Branch: the paths the reference's request keeps are counted against
// the bounds of `ListingBounds`, and a listing that passes them is refused while it is read.
std::expected<std::vector<std::string>, RepositoryError>
list_repository_files(const RepositoryRef& reference, std::string_view path);

// The whole text of one file (invalid UTF-8 replaced on the branch side, refused on the work
// tree side). Only a regular file is read: a link, a folder or a submodule is refused on both
// sides. A file of more than `size_limit` bytes is refused (`FileTooLarge`) from its size (the
// work tree file's status, the size git announces), before any of it is read.
std::expected<std::string, RepositoryError>
read_repository_file(const RepositoryRef& reference, std::string_view path,
                     std::uint64_t size_limit = kNoObjectSizeLimit);

} // namespace quillmark::git
