// The check that a name can go into a query text unquoted and unescaped.
#include "cli/catalogs/api_identifier.h"

namespace quillmark::cli::catalogs {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

bool is_valid_api_identifier(std::string_view text) {
  if (text.empty() || !is_ascii_letter(text.front())) {
    return false;
  }
  for (const char c : text.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') {
      return false;
    }
  }
  return true;
}

} // namespace quillmark::cli::catalogs
