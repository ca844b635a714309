// Control characters (C0, DEL and C1) and their replacement for one-line display.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::text {

// Below U+0020, and U+007F–U+009F.
bool is_control_character(char32_t code_point);

// Whether any scalar value of the text is a control character.
bool contains_control_character(std::string_view utf8);

// Each control character becomes one space; everything else is kept byte for byte
// (the input is expected to be valid UTF-8).
std::string replace_control_characters(std::string_view text);

} // namespace quillmark::text
