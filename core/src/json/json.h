// JSON values: parsing with a depth limit, non-throwing look-ups and byte-exact writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillmark::json {

// Objects keep their members in insertion order, so written files keep the user's order.
// Only the declaration is included here; .cpp files that touch values include
// <nlohmann/json.hpp>.
using Json = nlohmann::ordered_json;

// Deeper input is refused before it is built, so `[[[[…` cannot exhaust the stack.
inline constexpr std::size_t kMaxNestingDepth = 512;

// Exactly one JSON value with only white space around it. The error is a one-line
// description of the first problem found, naming its line and column.
std::expected<Json, std::string> parse_json(std::string_view text);

// The same parse, with the position at which reading stopped kept apart for callers that
// report it separately. Lines count from 1; the column counts the bytes read on that line,
// the offending one included.
struct JsonParseError {
  std::string description;
  std::size_t line;
  std::size_t column;
};
std::expected<Json, JsonParseError> parse_json_located(std::string_view text);

// nullptr for non-objects and missing keys; never throws.
const Json* find_member(const Json& value, std::string_view key);

// The member's text when `value` is an object whose `key` member is a string.
std::optional<std::string_view> string_member(const Json& value, std::string_view key);

// JSON Pointer (RFC 6901) look-up; nullptr for a malformed pointer or a missing target.
const Json* find_pointer(const Json& value, std::string_view pointer);

// True for integer numbers only (signed or unsigned): not 0.0, not "0".
bool is_integer(const Json& value);

// Exact conversions of integer numbers; floating-point numbers are never converted.
std::optional<std::int64_t> as_int64(const Json& value);
std::optional<std::uint64_t> as_uint64(const Json& value);

// Writing never throws: ill-formed UTF-8 inside strings is written with U+FFFD in place
// of each bad sequence, so a stray byte cannot lose a whole response or file.
std::string write_compact(const Json& value);
// Two-space indentation, members in insertion order, no trailing newline.
std::string write_indented(const Json& value);

} // namespace quillmark::json
