// The requests whose operations are not part of this build yet. Requests that would begin an
// operation are refused (no operation id); requests that answer at once are refused with a
// sentence saying what is missing, so the client sees a failure and never a false success.
#include <nlohmann/json.hpp>

#include "app_ports/port_catalogue.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

std::optional<OperationId> WorkflowEngine::confirm_target_health(TargetHealthAction) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::begin_import_session(std::string) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::begin_import_manifest(std::string) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::inspect_org_preparation() {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::apply_org_preparation() {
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

} // namespace quillmark::workflow
