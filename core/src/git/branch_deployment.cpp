// Deployment into a git branch through the working tree or a temporary worktree.
#include "git/branch_deployment.h"

#include <atomic>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "git/dead_worktrees.h"
#include "git/repository.h"
#include "platform/io_error.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

RepositoryError deploy_refusal(std::string_view text) {
  return {RepositoryErrorKind::GitFailed, std::string{text}};
}

// Two deployments of one process never share a worktree name.
std::uint64_t next_worktree_number() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1);
}

std::string worktree_path_text(const std::filesystem::path& path) {
  return text::decode_utf8_lossy(path.native());
}

std::expected<process::ProcessOutput, RepositoryError>
run_checked(const GitClient& client, const std::filesystem::path& folder,
            const std::vector<std::string>& arguments,
            const std::vector<std::filesystem::path>& shortened) {
  auto output = run_git(client, folder, arguments);
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::GitFailed, describe_git_failure(*output, shortened)});
  }
  return std::move(*output);
}

// Removes one of this process's temporary worktrees: git forgets it (a registration whose folder
// is already gone included) and the folder goes. Only paths this code made are ever given here;
// the user's own worktrees, present or not, are left to the user. The second --force also takes
// the lock a `worktree add` holds while it runs, which a git stopped half-way leaves behind.
// Should git still register the worktree afterwards, its folder stays: deleted, it would hold
// the branch as checked out for good, while kept, a later process removes it through its
// repository (the sweep, or a deployment of a process given the same id that comes to its name).
// A folder without a readable `.git` file leads to no registration, and goes.
void remove_temporary_worktree(const GitClient& client, const std::filesystem::path& root,
                               const std::filesystem::path& worktree) {
  (void)run_git(client, root,
                {"worktree", "remove", "--force", "--force", worktree_path_text(worktree)});
  (void)remove_worktree_folder(client, worktree, UnclearOwner::Delete);
}

// How many names a deployment tries for its worktree. Each taken name may cost a git run, and a
// folder that keeps names of this process's id that will not go (their repository away) ends in
// a failure rather than in a search through every number.
constexpr int kWorktreeNameAttempts = 16;

bool nothing_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() ==
         std::filesystem::file_type::not_found;
}

// A name in `folder` that nothing stands at, for a new temporary worktree. This process has never
// used the names its counter gives, but an earlier process with the same id (containers start
// their processes in the same order) may have: killed during its deployment, it left a worktree
// that its repository still registers, and deleting that folder would hold the branch as checked
// out until the user repaired the repository by hand. Such a folder is removed through its
// repository as the sweep removes those of dead processes; a folder whose owner cannot be made
// out may be registered by a repository that is away, so it stays, as does anything git will
// not let go, and the next number is taken instead.
std::optional<std::filesystem::path> free_worktree_path(const GitClient& client,
                                                        const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < kWorktreeNameAttempts; ++attempt) {
    std::filesystem::path worktree = folder / fmt::format("{}{}-{}", kTemporaryWorktreePrefix,
                                                          ::getpid(), next_worktree_number());
    if (nothing_at(worktree) ||
        (remove_worktree_folder(client, worktree, UnclearOwner::Keep) && nothing_at(worktree))) {
      return worktree;
    }
  }
  return std::nullopt;
}

struct WorkFolder {
  std::filesystem::path path;
  bool temporary = false;
  std::optional<std::string> created_branch;
};

std::expected<BranchDeployResult, RepositoryError> write_branch_commit(
    const GitClient& client, const std::filesystem::path& root,
    const std::filesystem::path& work_folder, const std::vector<domain::ComparisonRow>& rows,
    const PermissionDocuments& permission_documents, std::string_view source_label) {
  auto written = write_components(client, root, work_folder, rows, permission_documents);
  if (!written) {
    return std::unexpected(std::move(written.error()));
  }
  if (written->paths.empty()) {
    return std::unexpected(deploy_refusal("The deployment produced no files to commit."));
  }
  const std::vector<std::filesystem::path> shortened{root, work_folder};
  std::vector<std::string> add{"add", "--"};
  add.insert(add.end(), written->paths.begin(), written->paths.end());
  if (auto staged = run_checked(client, work_folder, add, shortened); !staged) {
    return std::unexpected(std::move(staged.error()));
  }
  std::vector<std::string> commit{
      "commit", "--no-gpg-sign", "-m",
      fmt::format("Tideloom: {} component(s) from {}", written->outcomes.size(), source_label),
      "--"};
  commit.insert(commit.end(), written->paths.begin(), written->paths.end());
  if (auto committed = run_checked(client, work_folder, commit, shortened); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  auto head = run_checked(client, work_folder, {"rev-parse", "HEAD"}, shortened);
  if (!head) {
    return std::unexpected(std::move(head.error()));
  }
  return BranchDeployResult{std::string{text::trim_white_space(head->stdout)},
                            std::move(written->outcomes)};
}

std::expected<void, RepositoryError> check_names(const domain::GitBranch& branch) {
  if (auto checked = check_not_option(branch.name, "branch name"); !checked) {
    return checked;
  }
  if (branch.base) {
    if (auto checked = check_not_option(*branch.base, "base branch name"); !checked) {
      return checked;
    }
  }
  if (branch.remote) {
    return check_not_option(*branch.remote, "remote name");
  }
  return {};
}

std::expected<WorkFolder, RepositoryError> add_temporary_worktree(const WorktreeContext& context,
                                                                  const std::filesystem::path& root,
                                                                  const domain::GitBranch& branch,
                                                                  const std::string& local_name) {
  const GitClient& client = *context.client;
  const auto creation_failure = [](const std::error_code& error) {
    return std::unexpected(RepositoryError{
        RepositoryErrorKind::FileAccess, fmt::format("Could not create the temporary worktree: {}",
                                                     platform::io_error_kind_text(error.value()))});
  };
  // git resolves a relative worktree path against the repository, not against this process:
  // the worktree would land inside the user's repository and the writer would look elsewhere.
  std::error_code error;
  const std::filesystem::path worktrees = std::filesystem::absolute(context.folder, error);
  if (error) {
    return creation_failure(error);
  }
  // Temporary worktrees of processes that died (killed, crashed) stay registered, and their
  // branch counts as checked out there, so every later deployment into it would fail until the
  // user repaired it by hand.
  remove_dead_worktrees(client, worktrees);
  const std::optional<std::filesystem::path> free = free_worktree_path(client, worktrees);
  if (!free) {
    return creation_failure(std::make_error_code(std::errc::file_exists));
  }
  const std::filesystem::path& worktree = *free;
  std::filesystem::create_directories(worktrees, error);
  if (error) {
    return creation_failure(error);
  }
  auto exists = branch_exists(client, root, local_name);
  if (!exists) {
    return std::unexpected(std::move(exists.error()));
  }
  WorkFolder folder{worktree, true, std::nullopt};
  std::vector<std::string> arguments;
  if (branch.create) {
    if (!*exists) {
      folder.created_branch = local_name;
    }
    arguments = {"worktree",
                 "add",
                 "-b",
                 local_name,
                 worktree_path_text(worktree),
                 "--end-of-options",
                 branch.base.value_or("HEAD")};
  } else if (*exists) {
    arguments = {"worktree", "add", worktree_path_text(worktree), "--end-of-options", local_name};
  } else {
    arguments = {"worktree",         "add",      "-b", local_name, worktree_path_text(worktree),
                 "--end-of-options", branch.name};
  }
  auto added = run_git(client, root, arguments);
  if (added && added->exit_code == 0) {
    return folder;
  }
  // A git that timed out may have registered the worktree and made the branch before it was
  // stopped; left behind, they would hold the branch as checked out until the user repaired it.
  remove_temporary_worktree(client, root, worktree);
  if (folder.created_branch) {
    (void)run_git(client, root, {"branch", "-D", "--end-of-options", *folder.created_branch});
  }
  if (!added) {
    return std::unexpected(repository_error_from_run(added.error()));
  }
  return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                         describe_git_failure(*added, {root, worktree})});
}

} // namespace

WorktreeContext new_worktree_context(const GitClient& client, std::filesystem::path folder) {
  return WorktreeContext{std::move(folder), &client};
}

std::expected<bool, RepositoryError> branch_exists(const GitClient& client,
                                                   const std::filesystem::path& root,
                                                   std::string_view local_name) {
  auto output = run_git(
      client, root, {"rev-parse", "--verify", "--quiet", fmt::format("refs/heads/{}", local_name)});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  return output->exit_code == 0;
}

std::expected<BranchDeployResult, RepositoryError>
deploy_to_git_branch(const WorktreeContext& context, const std::filesystem::path& root,
                     const domain::GitBranch& branch,
                     const std::vector<domain::ComparisonRow>& rows,
                     const PermissionDocuments& permission_documents, std::string_view source_label,
                     const concurrency::CancellationProbe& probe) {
  const GitClient& client = *context.client;
  if (auto checked = check_names(branch); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto valid = validate_repository_folder(client, root); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  auto bare = is_bare_repository(client, root);
  if (!bare) {
    return std::unexpected(std::move(bare.error()));
  }
  if (*bare) {
    return std::unexpected(deploy_refusal("A bare repository cannot be a deployment target."));
  }
  const std::string local_name = local_branch_name(branch);
  if (branch.create) {
    auto valid_name = check_branch_name(client, root, local_name);
    if (!valid_name) {
      return std::unexpected(std::move(valid_name.error()));
    }
    if (!*valid_name) {
      return std::unexpected(deploy_refusal("The new branch name is not a valid git branch name."));
    }
  }
  if (probe.is_cancelled()) {
    return std::unexpected(deploy_refusal("The deployment was cancelled."));
  }
  auto head = run_git(client, root, {"rev-parse", "--verify", "--quiet", "HEAD"});
  if (!head) {
    return std::unexpected(repository_error_from_run(head.error()));
  }
  WorkFolder folder{root, false, std::nullopt};
  if (head->exit_code != 0) {
    // No commit yet: the first commit creates the branch in the working tree.
    if (auto pointed =
            run_checked(client, root,
                        {"symbolic-ref", "HEAD", fmt::format("refs/heads/{}", local_name)}, {root});
        !pointed) {
      return std::unexpected(std::move(pointed.error()));
    }
  } else {
    // The client's current-branch flag can be stale either way (the user switched branches in a
    // terminal): only the branch git names as checked out right now is written in place, and
    // that one is, whatever the flag says, as git refuses a second checkout of it.
    bool checked_out_here = false;
    if (!branch.create && !branch.remote) {
      auto current = current_branch(client, root);
      if (!current) {
        return std::unexpected(std::move(current.error()));
      }
      checked_out_here = *current == branch.name;
    }
    if (!checked_out_here) {
      auto temporary = add_temporary_worktree(context, root, branch, local_name);
      if (!temporary) {
        return std::unexpected(std::move(temporary.error()));
      }
      folder = std::move(*temporary);
    }
  }
  auto result =
      write_branch_commit(client, root, folder.path, rows, permission_documents, source_label);
  if (folder.temporary) {
    remove_temporary_worktree(client, root, folder.path);
    if (!result && folder.created_branch) {
      (void)run_git(client, root, {"branch", "-D", "--end-of-options", *folder.created_branch});
    }
  }
  return result;
}

} // namespace quillmark::git
