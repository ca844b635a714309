// Deployment into a git branch: the chosen rows are written into a checkout of the branch (the
// repository's own working tree when the branch is checked out there, else a temporary
// worktree) and committed as one commit.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "domain/comparison_row.h"
#include "domain/endpoint.h"
#include "git/git_client.h"
#include "git/repository_error.h"
#include "git/worktree_writer.h"

namespace quillmark::git {

struct WorktreeContext {
  // Temporary worktrees are made here ("tideloom" inside the workspace root).
  std::filesystem::path folder;
  const GitClient* client = nullptr;
};

WorktreeContext new_worktree_context(const GitClient& client, std::filesystem::path folder);

struct BranchDeployResult {
  std::string commit_id;
  std::vector<ComponentDeployOutcome> outcomes;
};

std::expected<bool, RepositoryError> branch_exists(const GitClient& client,
                                                   const std::filesystem::path& root,
                                                   std::string_view local_name);

std::expected<BranchDeployResult, RepositoryError>
deploy_to_git_branch(const WorktreeContext& context, const std::filesystem::path& root,
                     const domain::GitBranch& branch,
                     const std::vector<domain::ComparisonRow>& rows,
                     const PermissionDocuments& permission_documents, std::string_view source_label,
                     const concurrency::CancellationProbe& probe);

} // namespace quillmark::git
