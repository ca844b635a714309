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

std::optional<OperationId> WorkflowEngine::inspect_org_preparation() {
  return std::nullopt;
}

std::optional<OperationId> WorkflowEngine::apply_org_preparation() {
  return std::nullopt;
}

} // namespace quillmark::workflow
