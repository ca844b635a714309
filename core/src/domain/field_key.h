// The identity of a custom field: its object and its field API names.
#pragma once

#include <compare>
#include <string>

namespace quillmark::domain {

// Ordered by object name, then field name, both as unsigned bytes.
struct FieldKey {
  std::string object_api_name;
  std::string field_api_name;

  friend auto operator<=>(const FieldKey&, const FieldKey&) = default;
};

} // namespace quillmark::domain
