// The members of the end of the workflow: the deployment, the quick deploy, the results and
// the screen of a failed operation.
#pragma once

#include "json/json.h"
#include "workflow/workflow_state.h"

namespace quillmark::protocol {

// Each appends its kind's members after "kind", in the order the client reads them.
void append_state_members(json::Json& object, const workflow::DeployingState& state);
void append_state_members(json::Json& object, const workflow::QuickDeployingState& state);
void append_state_members(json::Json& object, const workflow::ResultsState& state);
void append_state_members(json::Json& object, const workflow::ErrorState& state);

} // namespace quillmark::protocol
