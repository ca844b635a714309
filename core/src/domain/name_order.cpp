// The order of the org list: aliases without regard to letter case, ties by their bytes.
#include "cli/catalogs/alias_order.h"

#include <string>

#include "text/case_mapping.h"

namespace quillmark::cli::catalogs {

bool lowercased_then_exact_less(std::string_view a, std::string_view b) {
  const std::string lower_a = text::to_lower_full(a);
  const std::string lower_b = text::to_lower_full(b);
  // std::string compares char_traits<char>, which orders bytes as unsigned.
  if (lower_a != lower_b) {
    return lower_a < lower_b;
  }
  return a < b;
}

} // namespace quillmark::cli::catalogs
