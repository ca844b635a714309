// The members that name the comparison a screen after a finished comparison belongs to.
#include "protocol/session_header_wire.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "comparison/comparison_session_views.h"
#include "protocol/endpoint_wire.h"

namespace quillmark::protocol {

void append_session_header(json::Json& object, const workflow::SessionRef& session) {
  // A null session throws std::logic_error before this function writes any member.
  if (!session) {
    throw std::logic_error("a state after a comparison holds its comparison session");
  }
  object["sessionId"] = session->session_id();
}

void append_session_sides(json::Json& object, const workflow::SessionRef& session) {
  // The header comes first, so a null session throws before the dereferences below.
  append_session_header(object, session);
  object["sourceAlias"] = comparison::source_endpoint_label(*session);
  object["targetAlias"] = comparison::target_endpoint_label(*session);
  // The target side is read from the session's own contents and sent in full as an endpoint.
  object["target"] = serialize_endpoint(session->contents().target_side);
}

} // namespace quillmark::protocol
