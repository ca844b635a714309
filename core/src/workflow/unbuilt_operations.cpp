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

std::optional<OperationId> WorkflowEngine::begin_import_session(std::string) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::begin_import_manifest(std::string) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::begin_create_org_alias(bool, std::string, std::string) {
  return std::nullopt;
}

std::expected<void, std::string> WorkflowEngine::export_session_file(const std::string&,
                                                                     ExportSessionParams) {
  return std::unexpected("Exporting a session is not available in this configuration.");
}

std::expected<void, std::string> WorkflowEngine::export_manifest(const std::string&,
                                                                 std::set<std::string>) {
  return std::unexpected("Exporting a manifest is not available in this configuration.");
}

std::expected<void, std::string> WorkflowEngine::clear_manifest_selection() {
  return std::unexpected("Clearing the manifest selection is not available in this configuration.");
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
