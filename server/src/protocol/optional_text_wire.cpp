// An optional text on the wire: the text, or null, never a left-out member.
#include "protocol/optional_text_wire.h"

#include <nlohmann/json.hpp>

namespace quillmark::protocol {

json::Json serialize_optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

} // namespace quillmark::protocol
