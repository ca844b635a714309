// Splits a custom field's component name into its field key.
#include "domain/field_key.h"

#include "metadata_types/name_rules.h"

namespace quillmark::domain {

FieldKey field_key_from_name(std::string_view name) {
  const auto parts = metadata_types::split_dotted_name(name);
  if (!parts) {
    return {};
  }
  return FieldKey{std::string(parts->first), std::string(parts->second)};
}

} // namespace quillmark::domain
