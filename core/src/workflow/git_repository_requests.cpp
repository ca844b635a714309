// The repository requests the client sends before it picks a repository side: what a folder
// holds, and turning a folder into a repository. They begin no operation and leave the state
// alone.
#include <nlohmann/json.hpp>

#include "app_ports/workflow_error.h"
#include "logging/session_logger.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// A branch with a remote is reported as kind "remote" together with its remote name; any other
// branch is "local" and has no remote key.
json::Json git_branch_to_json(const app_ports::GitBranchInfo& branch) {
  json::Json object = json::Json::object();
  object["name"] = branch.name;
  object["kind"] = branch.remote ? "remote" : "local";
  object["isCurrent"] = branch.is_current;
  if (branch.remote) {
    object["remote"] = *branch.remote;
  }
  return object;
}

// A readable repository never offers initialisation, and currentBranch is null when the status
// names no current branch.
GitRepositoryReport git_repo_success_response(const app_ports::GitRepoStatus& status) {
  GitRepositoryReport report = json::Json::object();
  report["valid"] = true;
  report["sfdxProject"] = status.sfdx_project;
  report["currentBranch"] =
      status.current_branch ? json::Json(*status.current_branch) : json::Json(nullptr);
  report["canInitialize"] = false;
  json::Json branches = json::Json::array();
  for (const app_ports::GitBranchInfo& branch : status.branches) {
    branches.push_back(git_branch_to_json(branch));
  }
  report["branches"] = std::move(branches);
  return report;
}

// The failure report keeps the same keys as the success report, empty or false, so the client
// reads one shape either way.
GitRepositoryReport git_repo_failure_response(std::string_view reason, bool can_initialize) {
  GitRepositoryReport report = json::Json::object();
  report["valid"] = false;
  report["reason"] = reason;
  report["sfdxProject"] = false;
  report["currentBranch"] = nullptr;
  report["branches"] = json::Json::array();
  report["canInitialize"] = can_initialize;
  return report;
}

} // namespace

// On failure, the sanitized error text is logged and returned as the reason, and canInitialize
// comes from a second facade call, resolve_git_repo, on the same path.
GitRepositoryReport WorkflowEngine::git_repository_report(
    const std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>& status,
    const std::filesystem::path& repository) {
  if (status) {
    return git_repo_success_response(*status);
  }
  const std::string reason = failure_details_text(status.error());
  logger_->log_failure(reason);
  return git_repo_failure_response(reason, app_->resolve_git_repo(repository));
}

GitRepositoryReport WorkflowEngine::run_init_git_repo(const std::filesystem::path& repository) {
  // The report is built from init's own returned status, so a successful init is reported through
  // the success shape.
  return git_repository_report(app_->init_git_repo(repository), repository);
}

GitRepositoryReport WorkflowEngine::run_inspect_git_repo(const std::filesystem::path& repository) {
  return git_repository_report(app_->inspect_git_repo(repository), repository);
}

} // namespace quillmark::workflow
