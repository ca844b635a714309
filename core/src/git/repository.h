// Checking a chosen folder, finding its repository root, listing branches, and creating a
// repository in an empty place.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/endpoint.h"
#include "git/git_client.h"
#include "git/repository_error.h"

namespace quillmark::git {

// One branch as git lists it: a local name (main) or a remote-tracking one (origin/main).
struct GitBranch {
  std::string name;
  std::optional<std::string> remote;
  bool is_current = false;

  friend bool operator==(const GitBranch&, const GitBranch&) = default;
};

struct RepositoryInspection {
  // In git's reference order (local branches before remote-tracking ones).
  std::vector<GitBranch> branches;
  std::optional<std::string> current_branch;
  bool has_project_file = false;

  friend bool operator==(const RepositoryInspection&, const RepositoryInspection&) = default;
};

std::expected<void, RepositoryError>
validate_repository_folder(const GitClient& client, const std::filesystem::path& folder);
std::expected<std::string, RepositoryError>
resolve_repository_root(const GitClient& client, const std::filesystem::path& folder);
std::expected<bool, RepositoryError> is_bare_repository(const GitClient& client,
                                                        const std::filesystem::path& folder);
// A detached HEAD or an unborn branch git cannot name gives none; never fails on an exit code.
std::expected<std::optional<std::string>, RepositoryError>
current_branch(const GitClient& client, const std::filesystem::path& folder);
std::expected<std::vector<GitBranch>, RepositoryError>
list_branches(const GitClient& client, const std::filesystem::path& folder,
              const std::optional<std::string>& current);
// Whether git accepts the name for a new branch; a blank name is refused without running git.
std::expected<bool, RepositoryError> check_branch_name(const GitClient& client,
                                                       const std::filesystem::path& folder,
                                                       std::string_view name);
// origin/feature/x → feature/x; a local branch keeps its name.
std::string local_branch_name(const domain::GitBranch& branch);
std::string local_branch_name(const GitBranch& branch);

std::expected<RepositoryInspection, RepositoryError>
inspect_git_repository(const GitClient& client, const std::filesystem::path& root);

// The folder exists and neither it nor any ancestor is, or holds, a git directory.
bool is_outside_repository(const std::filesystem::path& folder);
bool check_git_repository_folder(const GitClient& client, const std::filesystem::path& folder);
std::expected<void, RepositoryError> init_git_repository(const GitClient& client,
                                                         const std::filesystem::path& folder);

// The root rule of every adapter: the folder is checked; a bare repository is its own root,
// any other repository's root is what git names as its top level.
std::expected<std::string, RepositoryError> repository_root_of(const GitClient& client,
                                                               const std::filesystem::path& folder);

} // namespace quillmark::git
