// An optional text on the wire: the text, or null, never a left-out member.
#pragma once

#include <optional>
#include <string>

#include "json/json.h"

namespace quillmark::protocol {

json::Json serialize_optional_text(const std::optional<std::string>& text);

} // namespace quillmark::protocol
