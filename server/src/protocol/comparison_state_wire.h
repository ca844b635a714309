// The members of the comparison screens: while a comparison runs and its review.
#pragma once

#include "json/json.h"
#include "workflow/workflow_state.h"

namespace quillmark::protocol {

// Each appends its kind's members after "kind", in the order the client reads them.
void append_state_members(json::Json& object, const workflow::ComparingState& state);
void append_state_members(json::Json& object, const workflow::ReviewingState& state);

} // namespace quillmark::protocol
