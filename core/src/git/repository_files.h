// The files of one repository side, listed and read either from the work tree as it stands on
// disk or from a branch (or any revision) through git, without touching the work tree.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_client.h"
#include "git/repository_error.h"

namespace quillmark::git {

struct RepositoryRef {
  // The repository root; for a bare repository the repository folder itself.
  std::filesystem::path root;
  // Absent: the work tree. Present: a revision git accepts (main, origin/main, HEAD).
  std::optional<std::string> branch;
  // Not owned; outlives the reference.
  const GitClient* client = nullptr;
};

RepositoryRef new_repository_ref(const GitClient& client, std::string_view root,
                                 std::optional<std::string> branch);

// Repository paths ("/"-separated, relative to the root) under `path` ("" for everything), in
// git's order. Work tree: tracked and untracked, not ignored, regular files only.
std::expected<std::vector<std::string>, RepositoryError>
list_repository_files(const RepositoryRef& reference, std::string_view path);

// The whole text of one file (invalid UTF-8 replaced on the branch side, refused on the work
// tree side).
std::expected<std::string, RepositoryError> read_repository_file(const RepositoryRef& reference,
                                                                 std::string_view path);

} // namespace quillmark::git
