// Orders names by their full Unicode lower-case forms.
#include "domain/name_order.h"

#include <string>

#include "text/case_mapping.h"

namespace quillmark::domain {

// std::string compares through char_traits<char>, which orders bytes as unsigned.

bool lowercased_name_less(std::string_view a, std::string_view b) {
  return text::to_lower_full(a) < text::to_lower_full(b);
}

bool lowercased_then_exact_less(std::string_view a, std::string_view b) {
  const std::string lower_a = text::to_lower_full(a);
  const std::string lower_b = text::to_lower_full(b);
  if (lower_a != lower_b) {
    return lower_a < lower_b;
  }
  return a < b;
}

} // namespace quillmark::domain
