// How the Revenue Cloud code reads the members of org records: texts are trimmed and blank
// texts count as absent, so a name of blanks never becomes a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmark::record_port {

// The member's text trimmed of Unicode white space, when the member is a JSON string that is
// not blank; any other value (missing, null, a number, an object...) is absent.
std::optional<std::string> record_text(const json::Json& record, std::string_view member);

// The record text of `field` of the related record held in `relationship`: absent unless that
// member is a JSON object.
std::optional<std::string> json_text_field(const json::Json& record, std::string_view relationship,
                                           std::string_view field);

// The member's value as text for comparing values: a string unchanged (not trimmed), a
// boolean as "true" or "false", a number as the JSON writer spells it; none for a missing
// member, null, an array or an object.
std::optional<std::string> json_scalar_field(const json::Json& record, std::string_view member);

} // namespace quillmark::record_port
