// Non-throwing look-ups in JSON values: members, JSON Pointers and exact integers.
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace quillmark::json {
namespace {

// One reference token of a JSON Pointer with "~1" and "~0" undone; none when a "~" is
// followed by anything else.
std::optional<std::string> unescape_token(std::string_view token) {
  // Each escape turns two bytes into one, so the output is never longer than the token and this
  // reserve is always enough.
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
      continue;
    }
    // A "~" at the end of the token, or one followed by anything but "0" or "1", makes the whole
    // pointer malformed; for example, "a~2" gives none.
    if (i + 1 == token.size() || (token[i + 1] != '0' && token[i + 1] != '1')) {
      return std::nullopt;
    }
    // The pre-increment consumes the escape digit, so pairs are undone left to right: "~01"
    // becomes "~1", not "/".
    out += token[++i] == '0' ? '~' : '/';
  }
  return out;
}

// An array index is "0" or digits without a leading zero; "-" (past the end) names no
// element, so it finds nothing here.
std::optional<std::size_t> array_index(std::string_view token) {
  // Leading zeros are refused, so "01" names no element, while "0" alone is accepted.
  if (token.empty() || (token.size() > 1 && token.front() == '0')) {
    return std::nullopt;
  }
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  // from_chars fails on overflow and on a non-digit such as "-"; the end check refuses trailing
  // text such as "1a".
  if (error != std::errc() || end != token.data() + token.size()) {
    return std::nullopt;
  }
  return index;
}

// Objects are stepped into by key and arrays by index; strings, numbers, booleans and null have no
// children, so any further token finds nothing.
const Json* step(const Json& value, std::string_view token) {
  if (value.is_object()) {
    return find_member(value, token);
  }
  if (value.is_array()) {
    const auto index = array_index(token);
    if (!index || *index >= value.size()) {
      return nullptr;
    }
    return &value[*index];
  }
  return nullptr;
}

} // namespace

const Json* find_member(const Json& value, std::string_view key) {
  if (!value.is_object()) {
    return nullptr;
  }
  // A linear scan over the ordered storage that returns the first match; unlike at(), nothing here
  // throws.
  for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
    if (name == key) {
      return &member;
    }
  }
  return nullptr;
}

std::optional<std::string_view> string_member(const Json& value, std::string_view key) {
  const Json* member = find_member(value, key);
  if (member == nullptr || !member->is_string()) {
    return std::nullopt;
  }
  // The view points into the member's own string, so it stays valid only while `value` lives and
  // that member is unchanged.
  return std::string_view(member->get_ref<const std::string&>());
}

const Json* find_pointer(const Json& value, std::string_view pointer) {
  if (pointer.empty()) {
    return &value;
  }
  if (pointer.front() != '/') {
    return nullptr;
  }
  const Json* current = &value;
  // Each round drops the leading '/' and takes the token up to the next one: "/a/0" gives "a",
  // then "0". A trailing "/" gives an empty token, which is looked up as the key "".
  while (current != nullptr && !pointer.empty()) {
    pointer.remove_prefix(1);
    // When no '/' is left, find returns npos, and min clamps it to the rest of the pointer.
    const std::size_t end = std::min(pointer.find('/'), pointer.size());
    const auto token = unescape_token(pointer.substr(0, end));
    if (!token) {
      return nullptr;
    }
    current = step(*current, *token);
    pointer.remove_prefix(end);
  }
  return current;
}

bool is_integer(const Json& value) {
  return value.is_number_integer();
}

std::optional<std::int64_t> as_int64(const Json& value) {
  // Unsigned values above the signed maximum, such as 2^63, cannot be represented and give none.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_uint64(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

} // namespace quillmark::json
