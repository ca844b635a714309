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

std::string soql_literal_list(const std::vector<std::string>& values) {
  std::string list;
  for (const std::string& value : values) {
    if (!list.empty()) {
      list += ", ";
    }
    list += '\'';
    list += escape_soql_literal(value);
    list += '\'';
  }
  return list;
}

} // namespace quillmark::cli
