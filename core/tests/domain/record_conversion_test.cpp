// Conversions between custom field records and component snapshots, and the compared values
// of a document.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/compared_field_values.h"
#include "domain/field_record_conversion.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {
namespace {

using metadata_types::MetadataType;
using ::testing::ElementsAre;

const AttributeValue kMissing = MissingAttribute{};
const AttributeValue kNoNumber = NumberAttribute{};

AttributeValue text(std::string value) {
  return TextAttribute{std::move(value)};
}
AttributeValue number(std::int64_t value) {
  return NumberAttribute{value};
}

CustomFieldRecord rating_field() {
  CustomFieldRecord record;
  record.key = {"Account", "Rating__c"};
  record.path = "objects/Account/fields/Rating__c.field-meta.xml";
  record.metadata = "<CustomField/>";
  record.field_type = "Picklist";
  record.label = "Rating";
  return record;
}

TEST(FieldRecordConversion, RecordBecomesACustomFieldComponent) {
  const ComponentSnapshot component = component_from_field_record(rating_field());
  EXPECT_EQ(component.key,
            (metadata_types::ComponentKey{MetadataType::CustomField, "Account.Rating__c"}));
  EXPECT_THAT(component.values, ElementsAre(text("Picklist"), kMissing, kMissing, kMissing,
                                            kNoNumber, kNoNumber, kNoNumber, text("Rating")));
  EXPECT_EQ(component.path, "objects/Account/fields/Rating__c.field-meta.xml");
  EXPECT_EQ(component.metadata, "<CustomField/>");
  EXPECT_FALSE(component.required);
  EXPECT_FALSE(component.body);
  EXPECT_TRUE(component.bundle_files.empty());
}

TEST(FieldRecordConversion, RoundTripKeepsEveryMember) {
  CustomFieldRecord record = rating_field();
  record.formula = "1 + 1";
  record.default_value = "'Hot'";
  record.reference_to = "Contact";
  record.length = 255;
  record.precision = -2147483647 - 1;
  record.scale = 0;
  record.required = true;
  EXPECT_EQ(field_entry_from_row(component_from_field_record(record)), record);

  CustomFieldRecord undotted = rating_field();
  undotted.key = {"", ""};
  EXPECT_EQ(component_from_field_record(undotted).key.name, ".");
  EXPECT_EQ(field_entry_from_row(component_from_field_record(undotted)), undotted);
}

TEST(FieldRecordConversion, IllFormedEntriesBecomeAbsent) {
  ComponentSnapshot component{.key = {MetadataType::CustomField, "Invoice__c.Total__c"}};
  component.values = {text("Number"), text("A + B"), text("0")};
  CustomFieldRecord short_list = field_entry_from_row(component);
  EXPECT_EQ(short_list.key, (FieldKey{"Invoice__c", "Total__c"}));
  EXPECT_EQ(short_list.field_type, "Number");
  EXPECT_EQ(short_list.formula, "A + B");
  EXPECT_EQ(short_list.default_value, "0");
  EXPECT_FALSE(short_list.reference_to || short_list.label || short_list.length ||
               short_list.precision || short_list.scale);

  // Numbers where texts belong, texts where numbers belong, and 32-bit overflow.
  component.values = {
      number(1),           kMissing, kMissing, kMissing, number(2147483648), text("18"),
      number(-2147483649), number(7)};
  const CustomFieldRecord mixed = field_entry_from_row(component);
  EXPECT_FALSE(mixed.field_type);
  EXPECT_FALSE(mixed.length);
  EXPECT_FALSE(mixed.precision);
  EXPECT_FALSE(mixed.scale);
  EXPECT_FALSE(mixed.label);
  component.values[4] = number(-2147483648);
  EXPECT_EQ(field_entry_from_row(component).length, -2147483647 - 1);
  component.values[4] = number(2147483647);
  EXPECT_EQ(field_entry_from_row(component).length, 2147483647);
}

TEST(ComparedFieldValues, ExactKeysInFieldOrder) {
  const auto& fields = metadata_types::type_descriptor(MetadataType::CustomField).compared_fields;
  const std::unordered_map<std::string, std::string> texts = {
      {"type", "Text"}, {"length", "80"}, {"Label", "Name"}, {"description", "ignored"}};
  // Numeric fields keep the text; an element named "Label" is not "label".
  EXPECT_THAT(compared_field_values(fields, texts),
              ElementsAre(text("Text"), kMissing, kMissing, kMissing, text("80"), kMissing,
                          kMissing, kMissing));
  EXPECT_THAT(compared_field_values({}, texts), ::testing::IsEmpty());
}

} // namespace
} // namespace quillmark::domain
