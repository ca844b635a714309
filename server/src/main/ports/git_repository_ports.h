// The port adapters through which the engine inspects, checks and initialises a repository
// folder.
#pragma once

#include <filesystem>
#include <memory>

#include "app_ports/app_ports.h"
#include "git/git_client.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

decltype(app_ports::AppPorts::git_repo_inspector)
make_git_repo_inspector(std::shared_ptr<const git::GitClient> client);

decltype(app_ports::AppPorts::git_repo_resolver)
make_git_repo_resolver(std::shared_ptr<const git::GitClient> client);

decltype(app_ports::AppPorts::git_repo_initializer)
make_git_repo_initializer(std::shared_ptr<const git::GitClient> client);

// The components of one type on a repository side, in place of an org's listing.
decltype(app_ports::AppPorts::git_source_inspector)
make_git_source_inspector(std::shared_ptr<progress::ProgressReporter> reporter,
                          std::shared_ptr<const git::GitClient> client);

// Copies the selected components of a repository side into a workspace project folder; a
// target side without sfdx-project.json holds nothing.
decltype(app_ports::AppPorts::git_file_writer)
make_git_file_writer(std::shared_ptr<progress::ProgressReporter> reporter,
                     std::shared_ptr<const git::GitClient> client);

// The permission sets and profiles a repository side holds.
decltype(app_ports::AppPorts::git_permission_set_files)
make_git_permission_container_lister(std::shared_ptr<const git::GitClient> client);

// The documents a repository side holds of the requested containers.
decltype(app_ports::AppPorts::git_profile_files)
make_git_permission_document_reader(std::shared_ptr<const git::GitClient> client);

// Deploys the chosen rows into a branch as one commit, through a temporary worktree under the
// "tideloom" folder of the workspace root unless the branch is checked out.
decltype(app_ports::AppPorts::git_branch_deployer)
make_git_branch_deployer(std::filesystem::path workspace_root,
                         std::shared_ptr<progress::ProgressReporter> reporter,
                         std::shared_ptr<const git::GitClient> client);

// Refuses a bare repository and an invalid new branch name as a deployment target.
decltype(app_ports::AppPorts::git_target_validator)
make_git_target_validator(std::shared_ptr<const git::GitClient> client);

// A new empty workspace inside the workspace root, at API version 65.0.
decltype(app_ports::AppPorts::workspace_preparer)
make_workspace_preparer(std::filesystem::path workspace_root);

} // namespace quillmark::server::ports
