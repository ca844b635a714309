// Lower-casing: full Unicode (root locale) and ASCII-only.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::text {

// Full lower-casing in the root locale: context-sensitive Final_Sigma and multi-character
// expansions (U+0130 → "i̇"). Ill-formed UTF-8 is first decoded lossily.
std::string to_lower_full(std::string_view utf8);

// Lower-cases A–Z only; all other bytes are kept.
std::string to_lower_ascii(std::string_view text);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

} // namespace quillmark::text
