// Order and invariants of metadata types and component keys, and the category texts.
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/component_key.h"
#include "metadata_types/metadata_category.h"
#include "metadata_types/metadata_type.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::metadata_types {
namespace {

// Calls value() on the lookup, so a name the catalogue lacks throws std::bad_optional_access
// instead of giving a type; the tests pass only catalogue names.
MetadataType named(std::string_view name) {
  return metadata_type_from_name(name).value();
}

// Types compare by tag first, then by index within the Generic or DataRecord family, so every
// specific type comes before any Generic type and every Generic type before any DataRecord type.
TEST(MetadataType, OrdersByTagThenIndex) {
  EXPECT_LT(MetadataType::CustomField, MetadataType::CustomObject);
  EXPECT_LT(MetadataType::ConstraintModel, MetadataType::generic(0));
  EXPECT_LT(MetadataType::generic(0), MetadataType::generic(1));
  // generic(150) is the largest Generic index accepted and data_record(0) the smallest DataRecord
  // index, so this checks the boundary between the two families.
  EXPECT_LT(MetadataType::generic(150), MetadataType::data_record(0));
  EXPECT_EQ(MetadataType::generic(7), MetadataType::generic(7));
  EXPECT_NE(MetadataType::generic(0), MetadataType::data_record(0));
  // Generic types sort in byte order of their names, capitals before lower case.
  EXPECT_LT(named("CMSConnectSource"), named("CallCenter"));
  // 'P' (0x50) is below 'n' (0x6E), so "IPAddressRange" sorts first even though "Index" would come
  // first without regard to case.
  EXPECT_LT(named("IPAddressRange"), named("Index"));
  // "AttributeBasedAdjRule" and "Product2" are DataRecord names here, so this also shows that
  // DataRecord indexes follow the byte order of their names (0 and 15).
  EXPECT_LT(named("AttributeBasedAdjRule"), named("Product2"));
}

// Generic accepts indexes 0 to 150 and DataRecord accepts 0 to 32. One past either end throws
// std::logic_error with a fixed message, and the index is not clamped.
TEST(MetadataType, IndexesOutsideTheirTableAreBrokenInvariants) {
  EXPECT_NO_THROW(MetadataType::generic(150));
  EXPECT_NO_THROW(MetadataType::data_record(32));
  // A try block with FAIL is used instead of EXPECT_THROW so that the exact text of the error can
  // be checked as well.
  try {
    MetadataType::generic(151);
    FAIL() << "accepted Generic index 151";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Generic index is produced only by registry lookups");
  }
  try {
    MetadataType::data_record(33);
    FAIL() << "accepted DataRecord index 33";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "DataRecord index is produced only by registry lookups");
  }
}

// std::set orders by ComponentKey's operator<, so its iteration order shows the sort. Both
// CustomField keys come before the PermissionSet key, which is a Generic type, and "B" (0x42)
// comes before "b" (0x62).
TEST(ComponentKey, SortsByTypeThenNameBytes) {
  const MetadataType permission_set = named("PermissionSet");
  const std::set<ComponentKey> keys{
      {permission_set, "A"},
      {MetadataType::CustomField, "b"},
      {MetadataType::CustomField, "B"},
  };
  EXPECT_THAT(keys, ::testing::ElementsAre(ComponentKey{MetadataType::CustomField, "B"},
                                           ComponentKey{MetadataType::CustomField, "b"},
                                           ComponentKey{permission_set, "A"}));
}

TEST(ComponentKey, ComparesNamesAsUnsignedBytesWithPrefixesFirst) {
  const auto key = [](std::string name) {
    return ComponentKey{MetadataType::ApexClass, std::move(name)};
  };
  // An empty name sorts before any name that is not empty, and "Acc" sorts before "Account"
  // because a prefix comes first.
  EXPECT_LT(key(""), key("A"));
  EXPECT_LT(key("Acc"), key("Account"));
  // 'Z' (0x5A) is below 'a' (0x61), so the comparison is plain bytes with no folding of case.
  EXPECT_LT(key("Z"), key("a"));
  // A non-ASCII byte (0xC3) sorts after every ASCII byte.
  EXPECT_LT(key("z"), key("\xC3\xA9"));
  // Equality is also case-sensitive: keys are equal only when their bytes are identical.
  EXPECT_NE(key("a"), key("A"));
  EXPECT_EQ(key("Util"), key("Util"));
  // The same name under two different types makes two distinct keys.
  EXPECT_NE((ComponentKey{MetadataType::ApexClass, "X"}),
            (ComponentKey{MetadataType::ApexTrigger, "X"}));
}

// Each category is pinned four ways: its integer value, its position in kAllMetadataCategories,
// its wire id (which has no spaces or '&') and its display label.
TEST(MetadataCategory, HasItsWireIdAndLabel) {
  struct Case {
    MetadataCategory category;
    int number;
    std::string_view id;
    std::string_view label;
  };
  const Case cases[] = {
      {MetadataCategory::Core, 0, "Core", "Core"},
      {MetadataCategory::ObjectsAndFields, 1, "ObjectsAndFields", "Objects & Fields"},
      {MetadataCategory::Code, 2, "Code", "Code"},
      {MetadataCategory::UiAndNavigation, 3, "UiAndNavigation", "UI & Navigation"},
      {MetadataCategory::Automation, 4, "Automation", "Automation"},
      {MetadataCategory::SecurityAndSharing, 5, "SecurityAndSharing", "Security & Sharing"},
      {MetadataCategory::IntegrationAndAuth, 6, "IntegrationAndAuth", "Integration & Auth"},
      {MetadataCategory::ServiceCloud, 7, "ServiceCloud", "Service Cloud"},
      {MetadataCategory::ExperienceCloud, 8, "ExperienceCloud", "Experience Cloud"},
      {MetadataCategory::Analytics, 9, "Analytics", "Analytics"},
      {MetadataCategory::SalesCloud, 10, "SalesCloud", "Sales Cloud"},
      {MetadataCategory::EmailAndTemplates, 11, "EmailAndTemplates", "Email & Templates"},
      {MetadataCategory::Localization, 12, "Localization", "Localization"},
      {MetadataCategory::Mobile, 13, "Mobile", "Mobile"},
      {MetadataCategory::MarketingAndDataCloud, 14, "MarketingAndDataCloud",
       "Marketing & Data Cloud"},
      {MetadataCategory::RevenueCloud, 15, "RevenueCloud", "Revenue Cloud"},
      {MetadataCategory::Legacy, 16, "Legacy", "Legacy"},
  };
  // This is an ASSERT, so if a category is added to the enum but not to this table the loop stops
  // before it indexes past either array.
  ASSERT_EQ(std::size(cases), kAllMetadataCategories.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    // The numeric values are checked as well, so reordering the enumerators shows up here as a
    // failure.
    EXPECT_EQ(static_cast<int>(c.category), c.number);
    EXPECT_EQ(kAllMetadataCategories[i], c.category);
    EXPECT_EQ(metadata_category_id(c.category), c.id);
    EXPECT_EQ(metadata_category_label(c.category), c.label);
  }
}

} // namespace
} // namespace quillmark::metadata_types
