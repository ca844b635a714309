// Control characters and their replacement by spaces.
#include "text/control_characters.h"

#include "text/utf8.h"

namespace quillmark::text {

bool is_control_character(char32_t code_point) {
  return code_point < U'\u0020' || (code_point >= U'\u007F' && code_point <= U'\u009F');
}

bool contains_control_character(std::string_view utf8) {
  while (!utf8.empty()) {
    // An ill-formed start decodes to U+FFFD, which is not a control character; its length is at
    // least 1 on non-empty text, so the loop always advances.
    const DecodedScalar scalar = decode_scalar(utf8);
    if (is_control_character(scalar.value)) {
      return true;
    }
    utf8.remove_prefix(scalar.length);
  }
  return false;
}

std::string replace_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const DecodedScalar scalar = decode_scalar(text);
    if (is_control_character(scalar.value)) {
      // One space per scalar value whatever its byte length: U+0085, the two bytes C2 85, shrinks
      // to one byte.
      out += ' ';
    } else {
      // Ill-formed bytes decode to U+FFFD and are copied unchanged.
      out.append(text.substr(0, scalar.length));
    }
    text.remove_prefix(scalar.length);
  }
  return out;
}

} // namespace quillmark::text
