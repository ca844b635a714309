// The members of the comparison screens: while a comparison runs and its review.
#include "protocol/comparison_state_wire.h"

#include <nlohmann/json.hpp>

#include "protocol/component_listing_wire.h"
#include "protocol/endpoint_wire.h"
#include "protocol/optional_text_wire.h"
#include "protocol/session_header_wire.h"

namespace quillmark::protocol {

void append_state_members(json::Json& object, const workflow::ComparingState& state) {
  object["source"] = serialize_endpoint(state.source);
  object["target"] = serialize_endpoint(state.target);
  object["manifest"] = serialize_manifest_selection(state.manifest);
}

// The review snapshot holds no rows, dependency warnings or scenario preselection yet; only
// the members it can fill are written.
void append_state_members(json::Json& object, const workflow::ReviewingState& state) {
  append_session_header(object, state.session);
  object["errorMessage"] = serialize_optional_text(state.error_message);
}

} // namespace quillmark::protocol
