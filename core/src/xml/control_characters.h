// The C0 control characters that no XML document may hold, and how their refusal reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "xml/error.h"

namespace quillmark::xml {

// Below U+0020, only tab, line feed and carriage return are XML characters; the rest (NUL among
// them) cannot stand in a document, raw or as a character reference.
bool is_forbidden_control(char32_t code_point);

// Where the first forbidden control character stands in `text`. UTF-8 encodes every other
// character with bytes of 0x80 and above, so a byte scan finds them in any text.
std::optional<std::size_t> find_forbidden_control(std::string_view text);

// The first forbidden control character of a document as a fault in the words of the
// tokenizer's own syntax errors: "control character U+0000 is not allowed at byte 12".
std::optional<Error> forbidden_control_fault(std::string_view document);

} // namespace quillmark::xml
