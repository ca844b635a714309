// How the Revenue Cloud code reads the members of org records.
#include "record_port/record_texts.h"

#include <nlohmann/json.hpp>

#include "text/white_space.h"

namespace quillmark::record_port {

// Surrounding white space is trimmed, and text that is empty after trimming counts as absent. "
// Acme " gives "Acme"; "   " gives none.
std::optional<std::string> record_text(const json::Json& record, std::string_view member) {
  const std::optional<std::string_view> text = json::string_member(record, member);
  if (!text) {
    return std::nullopt;
  }
  const std::string_view trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::optional<std::string> json_text_field(const json::Json& record, std::string_view relationship,
                                           std::string_view field) {
  // The relationship member must be a nested object, as in {"Product2":{"Name":"X"}}; a null or
  // scalar relationship gives none.
  const json::Json* related = json::find_member(record, relationship);
  if (related == nullptr || !related->is_object()) {
    return std::nullopt;
  }
  return record_text(*related, field);
}

std::optional<std::string> json_scalar_field(const json::Json& record, std::string_view member) {
  const json::Json* value = json::find_member(record, member);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_string()) {
    // Strings are returned as they are, untrimmed, unlike record_text.
    return value->get<std::string>();
  }
  if (value->is_boolean() || value->is_number()) {
    // Booleans and numbers become their compact JSON text, such as true gives "true" and 42 gives
    // "42"; null, objects and arrays give none.
    return json::write_compact(*value);
  }
  return std::nullopt;
}

} // namespace quillmark::record_port
