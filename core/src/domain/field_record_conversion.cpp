// Converts between custom field records and component snapshots by compared-field position.
#include "domain/field_record_conversion.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "domain/field_key.h"

namespace quillmark::domain {
namespace {

// Positions of the CustomField compared fields in the type's descriptor.
enum Position : std::size_t {
  // These indices must match the order in which component_from_field_record lists its values;
  // swapping two would read, say, a length as a precision.
  kType = 0,
  kFormula = 1,
  kDefaultValue = 2,
  kReferenceTo = 3,
  kLength = 4,
  kPrecision = 5,
  kScale = 6,
  kLabel = 7,
};

AttributeValue text_value(const std::optional<std::string>& text) {
  if (text) {
    return TextAttribute{*text};
  }
  return MissingAttribute{};
}

// Widening to 64 bits keeps every value, and an absent number still gives a NumberAttribute, never
// MissingAttribute, matching what the record side produces.
AttributeValue number_value(std::optional<std::int32_t> number) {
  return NumberAttribute{number ? std::optional<std::int64_t>(*number) : std::nullopt};
}

std::optional<std::string> text_at(const std::vector<AttributeValue>& values,
                                   std::size_t position) {
  // A list shorter than the position, for example two values when the label at 7 is asked for,
  // gives absent instead of reading past the end.
  if (position >= values.size()) {
    return std::nullopt;
  }
  // A MissingAttribute or a NumberAttribute at a text position also gives absent.
  if (const auto* text = std::get_if<TextAttribute>(&values[position])) {
    return text->text;
  }
  return std::nullopt;
}

std::optional<std::int32_t> number_at(const std::vector<AttributeValue>& values,
                                      std::size_t position) {
  if (position >= values.size()) {
    return std::nullopt;
  }
  const auto* number = std::get_if<NumberAttribute>(&values[position]);
  // Values outside the 32-bit range are rejected rather than narrowed: 2147483648 gives absent,
  // where the cast would not keep the value.
  if (number == nullptr || !number->number ||
      *number->number < std::numeric_limits<std::int32_t>::min() ||
      *number->number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*number->number);
}

} // namespace

ComponentSnapshot component_from_field_record(const CustomFieldRecord& record) {
  // The name joins object and field with one dot, so Account and Tier__c give "Account.Tier__c";
  // values follow the Position order.
  return ComponentSnapshot{
      .key = {metadata_types::MetadataType::CustomField,
              fmt::format("{}.{}", record.key.object_api_name, record.key.field_api_name)},
      .values = {text_value(record.field_type), text_value(record.formula),
                 text_value(record.default_value), text_value(record.reference_to),
                 number_value(record.length), number_value(record.precision),
                 number_value(record.scale), text_value(record.label)},
      .path = record.path,
      .metadata = record.metadata,
      .required = record.required,
  };
}

// The key comes from splitting at the first dot, so a name without a dot gives a FieldKey with
// both parts empty.
CustomFieldRecord field_entry_from_row(const ComponentSnapshot& component) {
  const std::vector<AttributeValue>& values = component.values;
  return CustomFieldRecord{
      .key = field_key_from_name(component.key.name),
      .path = component.path,
      .metadata = component.metadata,
      .field_type = text_at(values, kType),
      .formula = text_at(values, kFormula),
      .default_value = text_at(values, kDefaultValue),
      .reference_to = text_at(values, kReferenceTo),
      .length = number_at(values, kLength),
      .precision = number_at(values, kPrecision),
      .scale = number_at(values, kScale),
      .label = text_at(values, kLabel),
      .required = component.required,
  };
}

} // namespace quillmark::domain
