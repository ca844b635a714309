// The requests whose operations are not part of this build yet. Requests that would begin an
// operation are refused silently (no operation id); requests that answer at once report the
// missing operation as an internal error, so the client sees a failure and never a false
// success.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

[[noreturn]] void missing(std::string_view request) {
  throw std::logic_error(std::string(request) + " is not available in this build.");
}

} // namespace

std::optional<OperationId> WorkflowEngine::begin_compare(std::set<std::string>, LayoutMode, bool,
                                                         bool) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::begin_deploy(ComponentKeySet, FlsMode, DeployMode) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::confirm_target_health(TargetHealthAction) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::confirm_tests(std::vector<std::string>,
                                                         std::optional<DeployMode>) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::confirm_fls_containers(std::set<PermissionContainerRef>,
                                                                  std::optional<DeployMode>) {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::begin_quick_deploy() {
  return std::nullopt;
}

// No review, test or container screen can be shown without the compare operation.
void WorkflowEngine::back_to_review() {}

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

// Without the compare operation no comparison session ever becomes active.
std::expected<bool, SetComponentBodyError>
WorkflowEngine::set_component_body(std::uint64_t, const metadata_types::ComponentKey&,
                                   std::optional<std::string>) {
  return std::unexpected(SetComponentBodyError{NoActiveComparisonSession{}});
}

std::expected<void, std::string> WorkflowEngine::export_session_file(const std::string&,
                                                                     ExportSessionParams) {
  missing("workflow/exportSession");
}

std::expected<void, std::string> WorkflowEngine::export_manifest(const std::string&,
                                                                 std::set<std::string>) {
  missing("workflow/exportManifest");
}

std::expected<void, std::string> WorkflowEngine::clear_manifest_selection() {
  missing("workflow/clearManifest");
}

GitRepositoryReport WorkflowEngine::run_init_git_repo(const std::filesystem::path&) {
  missing("workflow/initGitRepo");
}

GitRepositoryReport WorkflowEngine::run_inspect_git_repo(const std::filesystem::path&) {
  missing("workflow/inspectGitRepo");
}

} // namespace quillmark::workflow
