// Member readers shared by the catalogues that check every entry of a CLI answer.
#include "cli/catalogs/catalog_reading.h"

#include <nlohmann/json.hpp>

#include "cli/catalog_context.h"
#include "text/white_space.h"

namespace quillmark::cli::catalogs {
namespace {

// Builds the detail every reader returns on failure by joining the member path and the message.
// For example, path "result[2]" with member "fullName" gives the detail "result[2].fullName value
// must be non-blank text".
std::unexpected<std::string> failure(std::string_view path, std::string_view member,
                                     std::string_view message) {
  return std::unexpected(entry_detail(member_path(path, member), message));
}

} // namespace

// Text counts as blank when trimming leaves nothing, so an empty string is blank too.
bool is_blank(std::string_view text) {
  return text::trim_white_space(text).empty();
}

// An absent value is never non-blank, so callers treat none, empty and whitespace-only alike.
bool is_non_blank(const std::optional<std::string>& text) {
  return text && !is_blank(*text);
}

std::expected<std::string, std::string>
read_non_blank_text(const json::Json& entry, std::string_view path, std::string_view member) {
  const auto value = json::string_member(entry, member);
  // Gives one message both when `string_member` yields nothing and when it yields only white
  // space.
  if (!value || is_blank(*value)) {
    return failure(path, member, "value must be non-blank text");
  }
  return std::string{*value};
}

std::expected<std::optional<std::string>, std::string>
read_optional_text(const json::Json& entry, std::string_view path, std::string_view member) {
  const json::Json* value = json::find_member(entry, member);
  // Null is read as none, just as a missing member is, so only a present value that is neither
  // null nor text fails.
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    return failure(path, member, "value must be text or null");
  }
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string>
read_present_text_or_null(const json::Json& entry, std::string_view path, std::string_view member) {
  // Presence is checked before the value is read. A missing member fails here, while an explicit
  // null still passes as none.
  if (json::find_member(entry, member) == nullptr) {
    return failure(path, member, "value must be present as text or null");
  }
  return read_optional_text(entry, path, member);
}

std::expected<bool, std::string> read_boolean(const json::Json& entry, std::string_view path,
                                              std::string_view member) {
  const json::Json* value = json::find_member(entry, member);
  // There is no coercion: the text "true" or the number 1 fails as much as a missing member does.
  if (value == nullptr || !value->is_boolean()) {
    return failure(path, member, "value must be boolean");
  }
  return value->get<bool>();
}

} // namespace quillmark::cli::catalogs
