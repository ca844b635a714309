// The requests whose operations are not part of this build yet: a request that would begin one is
// refused (no operation id), so the client never sees a false success.
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

std::optional<OperationId> WorkflowEngine::confirm_target_health(TargetHealthAction) {
  return std::nullopt;
}

} // namespace quillmark::workflow
