// The members of the screens before a comparison: loading the orgs, the selection, the return
// to it and the loading of a type's components.
#pragma once

#include "json/json.h"
#include "workflow/workflow_state.h"

namespace quillmark::protocol {

// Each appends its kind's members after "kind", in the order the client reads them.
void append_state_members(json::Json& object, const workflow::LoadingOrgsState& state);
void append_state_members(json::Json& object, const workflow::SelectingState& state);
void append_state_members(json::Json& object, const workflow::ReturningToSelectionState& state);
void append_state_members(json::Json& object, const workflow::LoadingComponentsState& state);

} // namespace quillmark::protocol
