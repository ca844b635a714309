// The state object of a published workflow state, as `workflow/stateChanged` and
// `workflow/getState` carry it (without `activeOperation`, which the envelope appends).
#pragma once

#include "json/json.h"
#include "workflow/workflow_state.h"

namespace quillmark::protocol {

// "kind" first, then the kind's members in their fixed order. Reads the snapshot only; builds
// everything afresh, the type catalogue of the selection screens included.
json::Json serialize_workflow_state(const workflow::WorkflowState& state);

} // namespace quillmark::protocol
