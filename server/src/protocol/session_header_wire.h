// The members that name the comparison a screen after a finished comparison belongs to.
#pragma once

#include "json/json.h"
#include "workflow/workflow_state.h"

namespace quillmark::protocol {

// Appends "sessionId". A screen after a comparison without its session is a broken invariant
// (std::logic_error).
void append_session_header(json::Json& object, const workflow::SessionRef& session);

// Appends "sessionId", then "sourceAlias", "targetAlias" and "target" of the compared sides.
void append_session_sides(json::Json& object, const workflow::SessionRef& session);

} // namespace quillmark::protocol
