// The Revenue Cloud data registry table, its name lookup and its load order.
#include "metadata_types/data_registry.h"

#include <algorithm>
#include <stdexcept>

namespace quillmark::metadata_types {
namespace {

// A key with no field, for rows whose objects have no key field of their own. The helpers below
// only wrap one or two names so that each row stays on one line.
constexpr KeyField kNoKeyField{};
constexpr KeyField key_field(std::string_view field) {
  return KeyField{field};
}
// A composite of a single field is still a CompositeKey: ProductSpecificationType is keyed by
// DeveloperName alone through this overload.
constexpr CompositeKey composite(std::string_view first) {
  return CompositeKey{FieldList{first}};
}
constexpr CompositeKey composite(std::string_view first, std::string_view second) {
  return CompositeKey{FieldList{first, second}};
}

constexpr FieldList kNone{};
constexpr FieldList fields(std::string_view first) {
  return FieldList{first};
}
constexpr FieldList fields(std::string_view first, std::string_view second) {
  return FieldList{first, second};
}

// Sorted by object API name in byte order: the row number is the DataRecord index and the
// name lookup is a binary search. The load order puts every parent before its children;
// lookups that point forward (or to the same object) are written in a second pass.
constexpr std::array<DataRegistryEntry, kDataRecordTypeCount> kRegistry{{
    // clang-format off
    {kNoKeyField, "AttributeBasedAdjRule", "Attribute Based Adjustment Rules", "Attribute Based Adjustment Rule", kNone, fields("OwnerId"), 1},
    {kNoKeyField, "AttributeBasedAdjustment", "Attribute Based Adjustments", "Attribute Based Adjustment", kNone, fields("Name"), 21},
    {key_field("Code"), "AttributeCategory", "Attribute Categories", "Attribute Category", kNone, fields("OwnerId"), 2},
    {kNoKeyField, "AttributeCategoryAttribute", "Attribute Category Attributes", "Attribute Category Attribute", kNone, fields("Name", "OwnerId"), 5},
    {key_field("Code"), "AttributeDefinition", "Attribute Definitions", "Attribute Definition", kNone, fields("OwnerId"), 4},
    {kNoKeyField, "AttributePicklist", "Attribute Picklists", "Attribute Picklist", kNone, fields("OwnerId"), 3},
    {key_field("Code"), "AttributePicklistValue", "Attribute Picklist Values", "Attribute Picklist Value", kNone, kNone, 6},
    {kNoKeyField, "BundleBasedAdjustment", "Bundle Based Adjustments", "Bundle Based Adjustment", kNone, fields("Name"), 22},
    {kNoKeyField, "CostBook", "Cost Books", "Cost Book", kNone, fields("OwnerId"), 7},
    {kNoKeyField, "CostBookEntry", "Cost Book Entries", "Cost Book Entry", kNone, fields("Name"), 15},
    {kNoKeyField, "LegalEntity", "Legal Entities", "Legal Entity", kNone, fields("OwnerId"), 8},
    {kNoKeyField, "PriceAdjustmentSchedule", "Price Adjustment Schedules", "Price Adjustment Schedule", kNone, fields("OwnerId"), 10},
    {kNoKeyField, "PriceAdjustmentTier", "Price Adjustment Tiers", "Price Adjustment Tier", kNone, fields("Name"), 23},
    {kNoKeyField, "Pricebook2", "Price Books", "Price Book", kNone, kNone, 9},
    {kNoKeyField, "PricebookEntry", "Price Book Entries", "Price Book Entry", kNone, kNone, 24},
    {kNoKeyField, "Product2", "Products", "Product", fields("TaxPolicyId"), kNone, 14},
    {kNoKeyField, "ProductAttributeDefinition", "Product Attributes", "Product Attribute", fields("OverriddenProductAttributeDefinitionId"), fields("OwnerId"), 18},
    {key_field("Code"), "ProductCatalog", "Product Catalogs", "Product Catalog", kNone, fields("OwnerId"), 11},
    {key_field("Code"), "ProductCategory", "Product Categories", "Product Category", fields("ParentCategoryId"), kNone, 12},
    {kNoKeyField, "ProductCategoryProduct", "Product Category Products", "Product Category Product", kNone, fields("Name"), 16},
    {key_field("Code"), "ProductClassification", "Product Classifications", "Product Classification", fields("ParentProductClassificationId"), fields("OwnerId"), 13},
    {kNoKeyField, "ProductClassificationAttr", "Product Classification Attributes", "Product Classification Attribute", fields("OverriddenInheritedAttributeId"), fields("OwnerId"), 17},
    {key_field("Code"), "ProductComponentGroup", "Product Component Groups", "Product Component Group", fields("ParentGroupId"), fields("OwnerId"), 19},
    {kNoKeyField, "ProductRelatedComponent", "Product Related Components", "Product Related Component", kNone, fields("Name"), 25},
    {kNoKeyField, "ProductSellingModel", "Product Selling Models", "Product Selling Model", kNone, kNone, 20},
    {composite("Product2Id", "ProductSellingModelId"), "ProductSellingModelOption", "Product Selling Model Options", "Product Selling Model Option", kNone, fields("Name"), 26},
    {composite("ProductSpecificationType", "RecordTypeId"), "ProductSpecificationRecType", "Product Specification Record Types", "Product Specification Record Type", kNone, kNone, 27},
    {composite("DeveloperName"), "ProductSpecificationType", "Product Specification Types", "Product Specification Type", kNone, kNone, 28},
    {kNoKeyField, "RateCard", "Rate Cards", "Rate Card", kNone, fields("OwnerId"), 29},
    {kNoKeyField, "RateCardEntry", "Rate Card Entries", "Rate Card Entry", kNone, fields("Name"), 33},
    {kNoKeyField, "TaxPolicy", "Tax Policies", "Tax Policy", fields("DefaultTaxTreatmentId"), kNone, 30},
    {kNoKeyField, "TaxTreatment", "Tax Treatments", "Tax Treatment", kNone, kNone, 31},
    {key_field("Code"), "UsageResource", "Usage Resources", "Usage Resource", fields("TokenResourceId"), fields("OwnerId"), 32},
    // clang-format on
}};

// adjacent_find with greater_equal stops at the first row whose name is not below the next one's,
// so reaching the end means the names strictly ascend and none repeats. The order is by bytes:
// PriceAdjustmentTier sorts before Pricebook2 because 'A' is below 'b'.
constexpr bool names_strictly_ascending() {
  return std::ranges::adjacent_find(kRegistry, std::ranges::greater_equal{},
                                    &DataRegistryEntry::object_api_name) == kRegistry.end();
}
static_assert(names_strictly_ascending(), "the name lookup is a binary search");

// Load orders are 1 to 33 and unique, so each row goes straight to its slot; a slot left empty
// or taken twice stops the build.
constexpr std::array<const DataRegistryEntry*, kDataRecordTypeCount> build_load_order() {
  std::array<const DataRegistryEntry*, kDataRecordTypeCount> order{};
  for (const DataRegistryEntry& entry : kRegistry) {
    // Load order 1 goes to slot 0 and load order 33 to slot 32. A load order of zero wraps to a
    // huge slot under unsigned arithmetic, and both the zero test and the size test below reject
    // it.
    const std::size_t slot = entry.load_order - 1u;
    if (entry.load_order == 0 || slot >= order.size() || order[slot] != nullptr) {
      // kLoadOrder is constexpr, so reaching this throw during constant evaluation makes its
      // initialiser fail to compile instead of failing at run time.
      throw "load orders must be 1 to 33, each once";
    }
    // The pointers refer to rows of the static kRegistry and stay valid for the whole program.
    order[slot] = &entry;
  }
  return order;
}

constexpr std::array<const DataRegistryEntry*, kDataRecordTypeCount> kLoadOrder =
    build_load_order();

} // namespace

// A fixed-extent span over the table itself. Row positions are the DataRecord indexes that
// find_data_record_type returns.
std::span<const DataRegistryEntry, kDataRecordTypeCount> data_registry() {
  return kRegistry;
}

const DataRegistryEntry& data_registry_entry(std::size_t index) {
  if (index >= kRegistry.size()) {
    throw std::logic_error("DataRecord index is produced only by registry lookups");
  }
  return kRegistry[index];
}

std::optional<std::size_t> find_data_record_type(std::string_view object_api_name) {
  // The default less-than on the projected names is the same byte order that the table is sorted
  // in, which the static_assert above enforces. lower_bound returns the first row whose name is
  // not below the key.
  const auto it =
      std::ranges::lower_bound(kRegistry, object_api_name, {}, &DataRegistryEntry::object_api_name);
  // An absent name lands on the next greater row or at the end, hence the equality test. For
  // "product2", the lower-case 'p' sorts above every upper-case first letter, so the search
  // reaches end() and yields nullopt.
  if (it == kRegistry.end() || it->object_api_name != object_api_name) {
    return std::nullopt;
  }
  // For "Product2" the match is row 15, so its DataRecord index is 15.
  return static_cast<std::size_t>(it - kRegistry.begin());
}

std::span<const DataRegistryEntry* const, kDataRecordTypeCount> data_record_types_in_load_order() {
  // Entry 0 is AttributeBasedAdjRule (load order 1) and entry 32 is RateCardEntry (load order 33).
  // In between, Product2 (14) comes before ProductCategoryProduct (16).
  return kLoadOrder;
}

} // namespace quillmark::metadata_types
