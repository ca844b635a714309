// The identity of a custom field: its object and its field API names.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace quillmark::domain {

// Ordered by object name, then field name, both as unsigned bytes.
struct FieldKey {
  std::string object_api_name;
  std::string field_api_name;

  friend auto operator<=>(const FieldKey&, const FieldKey&) = default;
};

// The parts before and after the first "." of a CustomField component name; both empty when
// the name holds no ".".
FieldKey field_key_from_name(std::string_view name);

} // namespace quillmark::domain
