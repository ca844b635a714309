// The members of the screens between the review and the deployment: the Apex test choice, the
// permission container choice and the target health check.
#pragma once

#include "json/json.h"
#include "workflow/workflow_state.h"

namespace quillmark::protocol {

// Each appends its kind's members after "kind", in the order the client reads them.
void append_state_members(json::Json& object, const workflow::SelectingTestsState& state);
void append_state_members(json::Json& object, const workflow::SelectingFlsContainersState& state);
void append_state_members(json::Json& object, const workflow::TargetHealthState& state);

} // namespace quillmark::protocol
