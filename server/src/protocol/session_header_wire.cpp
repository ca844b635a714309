// The members that name the comparison a screen after a finished comparison belongs to.
#include "protocol/session_header_wire.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace quillmark::protocol {

void append_session_header(json::Json& object, const workflow::SessionRef& session) {
  if (!session) {
    throw std::logic_error("a state after a comparison holds its comparison session");
  }
  // The session carries no endpoints yet, so the aliases and the target cannot follow its id.
  object["sessionId"] = session->session_id();
}

} // namespace quillmark::protocol
