// The C0 control characters that no XML document may hold.
#include "xml/control_characters.h"

#include <algorithm>

#include <fmt/format.h>

namespace quillmark::xml {

// Only values below 0x20 are refused, apart from 0x09, 0x0A and 0x0D. For example, 0x00 and 0x1F
// fail, while 0x0A and 0x20 pass.
bool is_forbidden_control(char32_t code_point) {
  return code_point < 0x20 && code_point != '\t' && code_point != '\n' && code_point != '\r';
}

std::optional<std::size_t> find_forbidden_control(std::string_view text) {
  // The cast maps UTF-8 lead and continuation bytes to 0x80–0xFF, which lie above the forbidden
  // range.
  const auto found = std::ranges::find_if(
      text, [](char c) { return is_forbidden_control(static_cast<unsigned char>(c)); });
  if (found == text.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - text.begin());
}

std::optional<Error> forbidden_control_fault(std::string_view document) {
  const std::optional<std::size_t> at = find_forbidden_control(document);
  if (!at) {
    return std::nullopt;
  }
  // The byte found is below 0x20, so its value is its code point. For example, byte 0x01 at offset
  // 12 gives "control character U+0001 is not allowed at byte 12".
  return Error{*at, fmt::format("control character U+{:04X} is not allowed at byte {}",
                                static_cast<unsigned>(document[*at]), *at)};
}

} // namespace quillmark::xml
