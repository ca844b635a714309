// The Revenue Cloud data registry: every row, the name lookup and the load order.
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/data_registry.h"

namespace quillmark::metadata_types {
namespace {

using ::testing::ElementsAreArray;

// One registry row as written out by hand. A non-empty composite means the row's key must be the
// composite alternative; an empty one means a single key field.
struct ExpectedRow {
  std::string_view object_api_name;
  std::string_view plural_label;
  std::string_view singular_label;
  // "" for a key field of none; the fields of a composite key are listed in `composite`.
  std::string_view key_field;
  std::vector<std::string_view> composite;
  std::vector<std::string_view> lookups_after_insert;
  std::vector<std::string_view> never_copied;
  int load_order;
};

// Typed out row by row so that a slip in the table shows as a failing row here.
const std::vector<ExpectedRow>& expected_rows() {
  // clang-format off
  static const std::vector<ExpectedRow> rows = {
      {"AttributeBasedAdjRule", "Attribute Based Adjustment Rules", "Attribute Based Adjustment Rule", "", {}, {}, {"OwnerId"}, 1},
      {"AttributeBasedAdjustment", "Attribute Based Adjustments", "Attribute Based Adjustment", "", {}, {}, {"Name"}, 21},
      {"AttributeCategory", "Attribute Categories", "Attribute Category", "Code", {}, {}, {"OwnerId"}, 2},
      {"AttributeCategoryAttribute", "Attribute Category Attributes", "Attribute Category Attribute", "", {}, {}, {"Name", "OwnerId"}, 5},
      {"AttributeDefinition", "Attribute Definitions", "Attribute Definition", "Code", {}, {}, {"OwnerId"}, 4},
      {"AttributePicklist", "Attribute Picklists", "Attribute Picklist", "", {}, {}, {"OwnerId"}, 3},
      {"AttributePicklistValue", "Attribute Picklist Values", "Attribute Picklist Value", "Code", {}, {}, {}, 6},
      {"BundleBasedAdjustment", "Bundle Based Adjustments", "Bundle Based Adjustment", "", {}, {}, {"Name"}, 22},
      {"CostBook", "Cost Books", "Cost Book", "", {}, {}, {"OwnerId"}, 7},
      {"CostBookEntry", "Cost Book Entries", "Cost Book Entry", "", {}, {}, {"Name"}, 15},
      {"LegalEntity", "Legal Entities", "Legal Entity", "", {}, {}, {"OwnerId"}, 8},
      {"PriceAdjustmentSchedule", "Price Adjustment Schedules", "Price Adjustment Schedule", "", {}, {}, {"OwnerId"}, 10},
      {"PriceAdjustmentTier", "Price Adjustment Tiers", "Price Adjustment Tier", "", {}, {}, {"Name"}, 23},
      {"Pricebook2", "Price Books", "Price Book", "", {}, {}, {}, 9},
      {"PricebookEntry", "Price Book Entries", "Price Book Entry", "", {}, {}, {}, 24},
      {"Product2", "Products", "Product", "", {}, {"TaxPolicyId"}, {}, 14},
      {"ProductAttributeDefinition", "Product Attributes", "Product Attribute", "", {}, {"OverriddenProductAttributeDefinitionId"}, {"OwnerId"}, 18},
      {"ProductCatalog", "Product Catalogs", "Product Catalog", "Code", {}, {}, {"OwnerId"}, 11},
      {"ProductCategory", "Product Categories", "Product Category", "Code", {}, {"ParentCategoryId"}, {}, 12},
      {"ProductCategoryProduct", "Product Category Products", "Product Category Product", "", {}, {}, {"Name"}, 16},
      {"ProductClassification", "Product Classifications", "Product Classification", "Code", {}, {"ParentProductClassificationId"}, {"OwnerId"}, 13},
      {"ProductClassificationAttr", "Product Classification Attributes", "Product Classification Attribute", "", {}, {"OverriddenInheritedAttributeId"}, {"OwnerId"}, 17},
      {"ProductComponentGroup", "Product Component Groups", "Product Component Group", "Code", {}, {"ParentGroupId"}, {"OwnerId"}, 19},
      {"ProductRelatedComponent", "Product Related Components", "Product Related Component", "", {}, {}, {"Name"}, 25},
      {"ProductSellingModel", "Product Selling Models", "Product Selling Model", "", {}, {}, {}, 20},
      {"ProductSellingModelOption", "Product Selling Model Options", "Product Selling Model Option", "", {"Product2Id", "ProductSellingModelId"}, {}, {"Name"}, 26},
      {"ProductSpecificationRecType", "Product Specification Record Types", "Product Specification Record Type", "", {"ProductSpecificationType", "RecordTypeId"}, {}, {}, 27},
      {"ProductSpecificationType", "Product Specification Types", "Product Specification Type", "", {"DeveloperName"}, {}, {}, 28},
      {"RateCard", "Rate Cards", "Rate Card", "", {}, {}, {"OwnerId"}, 29},
      {"RateCardEntry", "Rate Card Entries", "Rate Card Entry", "", {}, {}, {"Name"}, 33},
      {"TaxPolicy", "Tax Policies", "Tax Policy", "", {}, {"DefaultTaxTreatmentId"}, {}, 30},
      {"TaxTreatment", "Tax Treatments", "Tax Treatment", "", {}, {}, {}, 31},
      {"UsageResource", "Usage Resources", "Usage Resource", "Code", {}, {"TokenResourceId"}, {"OwnerId"}, 32},
  };
  // clang-format on
  return rows;
}

// Copies a FieldList into string_views so gmock can compare it element by element with a plain
// list.
std::vector<std::string_view> names_of(const FieldList& list) {
  return {list.begin(), list.end()};
}

// Rows are compared index by index against a table in byte order of object name, from
// AttributeBasedAdjRule at 0 to UsageResource at 32.
TEST(DataRegistry, EveryRowHoldsItsNamesLabelsKeyFieldListsAndLoadOrder) {
  const auto registry = data_registry();
  const auto& expected = expected_rows();
  // Checked first so the loop never indexes past either table.
  ASSERT_EQ(registry.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DataRegistryEntry& row = registry[i];
    const ExpectedRow& want = expected[i];
    SCOPED_TRACE(std::string(want.object_api_name));
    EXPECT_EQ(row.object_api_name, want.object_api_name);
    EXPECT_EQ(row.plural_label, want.plural_label);
    EXPECT_EQ(row.singular_label, want.singular_label);
    // A row without composite fields must hold KeyField. Its optional field is empty where the
    // table has "" (CostBook) and equal otherwise ("Code" for AttributeCategory).
    if (want.composite.empty()) {
      ASSERT_TRUE(std::holds_alternative<KeyField>(row.key));
      const auto& field = std::get<KeyField>(row.key).field;
      if (want.key_field.empty()) {
        EXPECT_FALSE(field.has_value());
      } else {
        EXPECT_EQ(field, want.key_field);
      }
    } else {
      // Composite fields must match in the same order, e.g. Product2Id then ProductSellingModelId.
      ASSERT_TRUE(std::holds_alternative<CompositeKey>(row.key));
      EXPECT_THAT(names_of(std::get<CompositeKey>(row.key).fields),
                  ElementsAreArray(want.composite));
    }
    EXPECT_THAT(names_of(row.lookups_written_after_insert),
                ElementsAreArray(want.lookups_after_insert));
    EXPECT_THAT(names_of(row.fields_never_copied), ElementsAreArray(want.never_copied));
    EXPECT_EQ(row.load_order, want.load_order);
    // Entry i must be the very row seen through data_registry(), compared by address. The rows
    // must therefore not be copied by either call.
    EXPECT_EQ(&data_registry_entry(i), &row);
  }
}

// Exactly three rows hold a composite key, listed in table order.
TEST(DataRegistry, OnlyThreeRowsHaveACompositeKey) {
  std::vector<std::string_view> composite;
  for (const DataRegistryEntry& row : data_registry()) {
    if (std::holds_alternative<CompositeKey>(row.key)) {
      composite.push_back(row.object_api_name);
    }
  }
  EXPECT_THAT(composite, ElementsAreArray<std::string_view>({"ProductSellingModelOption",
                                                             "ProductSpecificationRecType",
                                                             "ProductSpecificationType"}));
  // Row 27 is ProductSpecificationType: a composite key may hold a single field.
  const auto& single = std::get<CompositeKey>(data_registry()[27].key).fields;
  EXPECT_THAT(names_of(single), ElementsAreArray<std::string_view>({"DeveloperName"}));
}

// The lookup gives the row's index in the table.
TEST(DataRegistry, FindsEveryObjectByItsExactName) {
  const auto& expected = expected_rows();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(find_data_record_type(expected[i].object_api_name), i) << expected[i].object_api_name;
  }
  // Product2 sits at 15 because fifteen names sort before it in byte order.
  EXPECT_EQ(find_data_record_type("Product2"), 15u);
}

// No case folding, no trimming and no prefix match. "Product" and "Product22" miss, and so do the
// empty name and names sorting before the first row or after the last. Metadata type names such as
// CustomField and PermissionSet are not rows.
TEST(DataRegistry, NameLookupIsExactAndCaseSensitive) {
  for (const std::string_view name :
       {"product2", "Product", "PRODUCT2", "Product2 ", " Product2", "", "Product22",
        "AttributeBasedAdj", "UsageResourceX", "Aaa", "Zzz", "CustomField", "PermissionSet"}) {
    EXPECT_EQ(find_data_record_type(name), std::nullopt) << '"' << name << '"';
  }
}

// Rows come back ordered by load_order, so parents load first. For example AttributePicklist (3)
// comes before AttributeDefinition (4) and AttributeCategoryAttribute (5), Product2 (14) before
// CostBookEntry (15), and RateCardEntry ends at 33.
TEST(DataRegistry, LoadOrderListsParentsBeforeChildren) {
  std::vector<std::string_view> names;
  std::vector<int> orders;
  for (const DataRegistryEntry* row : data_record_types_in_load_order()) {
    names.push_back(row->object_api_name);
    orders.push_back(row->load_order);
  }
  EXPECT_THAT(names, ElementsAreArray<std::string_view>({
                         "AttributeBasedAdjRule",
                         "AttributeCategory",
                         "AttributePicklist",
                         "AttributeDefinition",
                         "AttributeCategoryAttribute",
                         "AttributePicklistValue",
                         "CostBook",
                         "LegalEntity",
                         "Pricebook2",
                         "PriceAdjustmentSchedule",
                         "ProductCatalog",
                         "ProductCategory",
                         "ProductClassification",
                         "Product2",
                         "CostBookEntry",
                         "ProductCategoryProduct",
                         "ProductClassificationAttr",
                         "ProductAttributeDefinition",
                         "ProductComponentGroup",
                         "ProductSellingModel",
                         "AttributeBasedAdjustment",
                         "BundleBasedAdjustment",
                         "PriceAdjustmentTier",
                         "PricebookEntry",
                         "ProductRelatedComponent",
                         "ProductSellingModelOption",
                         "ProductSpecificationRecType",
                         "ProductSpecificationType",
                         "RateCard",
                         "TaxPolicy",
                         "TaxTreatment",
                         "UsageResource",
                         "RateCardEntry",
                     }));
  // Orders must run 1, 2, ... 33 with no gap or repeat.
  for (std::size_t i = 0; i < orders.size(); ++i) {
    EXPECT_EQ(orders[i], static_cast<int>(i + 1));
  }
}

// With 33 rows, 32 is the last valid index. 33 and 1000 must throw std::logic_error with this
// exact message; a return records a failure. Any other exception type escapes the catch and fails
// the test.
TEST(DataRegistry, IndexBeyondTheTableIsABrokenInvariant) {
  EXPECT_EQ(data_registry_entry(32).object_api_name, "UsageResource");
  for (const std::size_t index : {std::size_t{33}, std::size_t{1000}}) {
    try {
      (void)data_registry_entry(index);
      ADD_FAILURE() << "index " << index << " was accepted";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "DataRecord index is produced only by registry lookups");
    }
  }
}

} // namespace
} // namespace quillmark::metadata_types
