// Texts written into SOQL string literals.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::cli {

// Every backslash doubled, then every apostrophe preceded by a backslash; nothing else changes
// and no enclosing apostrophes are added: O'Brien\Co becomes O\'Brien\\Co.
std::string escape_soql_literal(std::string_view text);

} // namespace quillmark::cli
