// Texts written into SOQL string literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::cli {

// Every backslash doubled, then every apostrophe preceded by a backslash; nothing else changes
// and no enclosing apostrophes are added: O'Brien\Co becomes O\'Brien\\Co.
std::string escape_soql_literal(std::string_view text);

// Each value escaped and wrapped in apostrophes, joined with ", " in list order: the inside of
// an IN (...) clause. An empty list gives the empty text.
std::string soql_literal_list(const std::vector<std::string>& values);

} // namespace quillmark::cli
