// Texts written into SOQL string literals.
#include "cli/soql_literals.h"

namespace quillmark::cli {

std::string escape_soql_literal(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass does both replacements in their order: a backslash added before an apostrophe is
  // never doubled.
  for (const char c : text) {
    if (c == '\\' || c == '\'') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

} // namespace quillmark::cli
