// The Unicode White_Space property and trimming by it.
#pragma once

#include <string_view>

namespace quillmark::text {

// The 25 White_Space code points: U+0009–U+000D, space, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. U+200B and U+FEFF are not.
bool is_white_space(char32_t code_point);

// Trimming expects valid UTF-8 and cuts only whole white-space sequences.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_white_space_start(std::string_view utf8);
std::string_view trim_white_space_end(std::string_view utf8);
// Empty or white space only.
inline bool is_blank(std::string_view utf8) {
  return trim_white_space(utf8).empty();
}

} // namespace quillmark::text
