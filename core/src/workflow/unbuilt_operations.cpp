// The requests whose operations are not part of this build yet. Requests that would begin an
// operation are refused (no operation id); requests that answer at once are refused with a
// sentence saying what is missing, so the client sees a failure and never a false success.
#include <nlohmann/json.hpp>

#include "app_ports/port_catalogue.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// The failure form of a repository report: what is missing as the reason, and whether a
// repository could be initialised at the path.
GitRepositoryReport git_failure_report(std::string_view reason, bool can_initialize) {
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

std::optional<OperationId> WorkflowEngine::confirm_target_health(TargetHealthAction) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::inspect_org_preparation() {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::apply_org_preparation() {
  return std::nullopt;
}

GitRepositoryReport WorkflowEngine::run_init_git_repo(const std::filesystem::path& repository) {
  return git_failure_report(
      app_ports::describe_port(app_ports::PortId::GitRepoInitializer).unavailable_text,
      app_->resolve_git_repo(repository));
}

GitRepositoryReport WorkflowEngine::run_inspect_git_repo(const std::filesystem::path& repository) {
  return git_failure_report(
      app_ports::describe_port(app_ports::PortId::GitRepoInspector).unavailable_text,
      app_->resolve_git_repo(repository));
}

} // namespace quillmark::workflow
