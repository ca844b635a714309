// Looks up each compared field's element text.
#include "domain/compared_field_values.h"

namespace quillmark::domain {

// Each field gets exactly one value at its own index, so the result lines up with the
// compared-field order that the field record conversions read by position.
std::vector<AttributeValue>
compared_field_values(std::span<const metadata_types::ComparedField> fields,
                      const std::unordered_map<std::string, std::string>& element_texts) {
  std::vector<AttributeValue> values;
  values.reserve(fields.size());
  for (const metadata_types::ComparedField& field : fields) {
    if (const auto found = element_texts.find(field.key); found != element_texts.end()) {
      values.emplace_back(TextAttribute{found->second});
    } else {
      // An absent element becomes MissingAttribute rather than an empty text, so a missing element
      // and an empty one compare as different values.
      values.emplace_back(MissingAttribute{});
    }
  }
  return values;
}

} // namespace quillmark::domain
