// The rules that derive a generic type's labels and folder from its type name.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::metadata_types {

// Splits a PascalCase type name into words: a boundary stands before every capital that
// follows a lower-case letter or a digit, and before the last capital of a run of capitals
// that is followed by a lower-case letter ("IPAddressRange" gives "IP Address Range").
std::string words_of_type_name(std::string_view type_name);

// English plural of the last word: "y" after a consonant becomes "ies"; "es" follows "s", "x",
// "ch" and "sh"; every other word takes "s".
std::string plural_of(std::string_view text);

// The text with its first letter in lower case (ASCII).
std::string with_lower_first(std::string_view text);

} // namespace quillmark::metadata_types
