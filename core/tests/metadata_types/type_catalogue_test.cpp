// Lookups by type id and package.xml name, catalogue order and the per-type accessors.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::metadata_types {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

// Calls value() on the lookup, so an unknown name throws; it is used only for names the catalogue
// holds.
MetadataType catalogue_type(std::string_view name) {
  return metadata_type_from_name(name).value();
}

struct SpecificName {
  MetadataType type;
  std::string_view name;
};

// Each row's position in this table is the type's tag. Test
// MetadataTypeFromName.FindsSpecificTypesByTheirIds checks this, and
// AllMetadataTypes.ListsSpecificTypesThenGenericTypesInByteOrder relies on it for the first 13
// entries of all_metadata_types().
const SpecificName kSpecificNames[] = {
    {MetadataType::CustomField, "CustomField"},
    {MetadataType::CustomObject, "CustomObject"},
    {MetadataType::CustomMetadataType, "CustomMetadataType"},
    {MetadataType::PlatformEvent, "PlatformEvent"},
    {MetadataType::ApexClass, "ApexClass"},
    {MetadataType::ApexTrigger, "ApexTrigger"},
    {MetadataType::LightningComponentBundle, "LightningComponentBundle"},
    {MetadataType::AuraDefinitionBundle, "AuraDefinitionBundle"},
    {MetadataType::ApexPage, "ApexPage"},
    {MetadataType::Layout, "Layout"},
    {MetadataType::Flow, "Flow"},
    {MetadataType::ProductBundle, "ProductBundle"},
    {MetadataType::ConstraintModel, "ConstraintModel"},
};

// For each specific type: its tag equals the row index, both lookups find it by its name, and
// metadata_type_name gives the same name back.
TEST(MetadataTypeFromName, FindsSpecificTypesByTheirIds) {
  for (std::size_t tag = 0; tag < std::size(kSpecificNames); ++tag) {
    const SpecificName& entry = kSpecificNames[tag];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(static_cast<std::size_t>(entry.type.tag()), tag);
    EXPECT_THAT(metadata_type_from_name(entry.name), Optional(entry.type));
    EXPECT_THAT(parse_metadata_type_id(entry.name), Optional(entry.type));
    EXPECT_EQ(metadata_type_name(entry.type), entry.name);
  }
}

TEST(MetadataTypeFromName, FindsGenericAndDataRecordTypes) {
  const auto permission_set = metadata_type_from_name("PermissionSet");
  ASSERT_TRUE(permission_set);
  EXPECT_TRUE(permission_set->is_generic());
  EXPECT_EQ(metadata_type_name(*permission_set), "PermissionSet");

  // DataRecord indexes run from 0 ("AttributeBasedAdjRule") to 32 ("UsageResource"), so
  // kDataRecordTypeCount would be 33 if the indexes are contiguous.
  EXPECT_THAT(metadata_type_from_name("Product2"), Optional(MetadataType::data_record(15)));
  EXPECT_THAT(metadata_type_from_name("AttributeBasedAdjRule"),
              Optional(MetadataType::data_record(0)));
  EXPECT_THAT(metadata_type_from_name("UsageResource"), Optional(MetadataType::data_record(32)));
  EXPECT_EQ(metadata_type_name(MetadataType::data_record(15)), "Product2");
}

// Lookups do no trimming, case folding or plural handling. "Generic" and "DataRecord" are not type
// names either.
TEST(MetadataTypeFromName, IsExactAndCaseSensitive) {
  for (const std::string_view unknown :
       {"Customfield", "customField", "CustomField ", " CustomField", "permissionSet",
        "PermissionSets", "product2", "Product", "", "Generic", "DataRecord"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(metadata_type_from_name(unknown), std::nullopt);
    EXPECT_EQ(parse_metadata_type_id(unknown), std::nullopt);
  }
}

// all_metadata_types() holds no DataRecord types, so those are round-tripped in a separate loop
// over their indexes.
TEST(MetadataTypeFromName, RoundTripsEveryTypeName) {
  for (const MetadataType type : all_metadata_types()) {
    EXPECT_THAT(metadata_type_from_name(metadata_type_name(type)), Optional(type));
  }
  for (std::size_t i = 0; i < kDataRecordTypeCount; ++i) {
    const MetadataType type = MetadataType::data_record(i);
    EXPECT_THAT(metadata_type_from_name(metadata_type_name(type)), Optional(type));
  }
}

// Specific types that have their own package.xml section, and Generic types, map back from their
// manifest names.
TEST(MetadataTypeFromManifestName, MapsMetadataApiNames) {
  for (const MetadataType type :
       {MetadataType::CustomField, MetadataType::CustomObject, MetadataType::ApexClass,
        MetadataType::ApexTrigger, MetadataType::ApexPage, MetadataType::Layout, MetadataType::Flow,
        MetadataType::AuraDefinitionBundle, MetadataType::LightningComponentBundle}) {
    EXPECT_THAT(metadata_type_from_manifest_name(metadata_type_name(type)), Optional(type));
  }
  EXPECT_THAT(metadata_type_from_manifest_name("PermissionSet"),
              Optional(catalogue_type("PermissionSet")));
  EXPECT_THAT(metadata_type_from_manifest_name("CustomLabel"),
              Optional(catalogue_type("CustomLabel")));
  EXPECT_THAT(metadata_type_from_manifest_name("WebLink"), Optional(catalogue_type("WebLink")));
}

// CustomMetadataType and PlatformEvent are written under the CustomObject section (see
// NewManifestTypeSection). These names, the DataRecord name Product2 and inexact spellings all
// give nullopt.
TEST(MetadataTypeFromManifestName, NeverGivesTypesWithoutTheirOwnSection) {
  for (const std::string_view name : {"CustomMetadataType", "PlatformEvent", "ProductBundle",
                                      "ConstraintModel", "Product2", "customobject", "Flow "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(metadata_type_from_manifest_name(name), std::nullopt);
  }
}

TEST(AllMetadataTypes, ListsSpecificTypesThenGenericTypesInByteOrder) {
  const auto all = all_metadata_types();
  // 164 is 13 specific types plus 151 Generic types (indexes 0 to 150). Position i holds generic(i
  // - 13) for each i from 13 on.
  ASSERT_EQ(all.size(), 164u);
  for (std::size_t tag = 0; tag < std::size(kSpecificNames); ++tag) {
    EXPECT_EQ(all[tag], kSpecificNames[tag].type);
  }
  EXPECT_EQ(metadata_type_name(all[13]), "ActionLauncherItemDef");
  EXPECT_EQ(metadata_type_name(all[14]), "ActionLinkGroupTemplate");
  EXPECT_EQ(metadata_type_name(all[163]), "WebLink");
  for (std::size_t i = 13; i < all.size(); ++i) {
    EXPECT_EQ(all[i], MetadataType::generic(i - 13));
  }
  // Strictly increasing names from position 13 on mean byte order with no duplicate names.
  for (std::size_t i = 14; i < all.size(); ++i) {
    EXPECT_LT(metadata_type_name(all[i - 1]), metadata_type_name(all[i]));
  }
  const auto position = [&](std::string_view name) {
    return std::ranges::find(all, catalogue_type(name)) - all.begin();
  };
  // 'M' is below 'a' and 'P' is below 'n', so these positions show byte order rather than an order
  // that ignores case.
  EXPECT_LT(position("CMSConnectSource"), position("CallCenter"));
  EXPECT_LT(position("IPAddressRange"), position("Index"));
}

// Only CustomObject and ExpressionSetDefinition among the catalogued types are not selectable, and
// every DataRecord type is selectable.
TEST(IsSelectableType, LeavesOutCustomObjectAndExpressionSetDefinition) {
  std::vector<std::string_view> not_selectable;
  for (const MetadataType type : all_metadata_types()) {
    if (!is_selectable_type(type)) {
      not_selectable.push_back(metadata_type_name(type));
    }
  }
  EXPECT_THAT(not_selectable, ElementsAre("CustomObject", "ExpressionSetDefinition"));
  for (std::size_t i = 0; i < kDataRecordTypeCount; ++i) {
    EXPECT_TRUE(is_selectable_type(MetadataType::data_record(i)));
  }
}

// Exactly three types open the test screen. They appear in catalogue order, with Flow last among
// the specific types.
TEST(OpensTestScreen, HoldsForApexClassesTriggersAndFlows) {
  std::vector<MetadataType> opening;
  for (const MetadataType type : all_metadata_types()) {
    if (opens_test_screen(type)) {
      opening.push_back(type);
    }
  }
  EXPECT_THAT(opening,
              ElementsAre(MetadataType::ApexClass, MetadataType::ApexTrigger, MetadataType::Flow));
}

// All specific types are Core except ProductBundle and ConstraintModel, which are RevenueCloud.
// Every DataRecord type is RevenueCloud, and no catalogued type falls in Legacy.
TEST(MetadataCategoryOfType, PutsSpecificAndRecordTypesInTheirGroups) {
  for (const SpecificName& entry : kSpecificNames) {
    const bool revenue =
        entry.type == MetadataType::ProductBundle || entry.type == MetadataType::ConstraintModel;
    EXPECT_EQ(metadata_category(entry.type),
              revenue ? MetadataCategory::RevenueCloud : MetadataCategory::Core)
        << entry.name;
  }
  for (std::size_t i = 0; i < kDataRecordTypeCount; ++i) {
    EXPECT_EQ(metadata_category(MetadataType::data_record(i)), MetadataCategory::RevenueCloud);
  }
  for (const MetadataType type : all_metadata_types()) {
    EXPECT_NE(metadata_category(type), MetadataCategory::Legacy) << metadata_type_name(type);
  }
}

// ExpressionSetDefinition and its Version type share one group label. CustomField's group label
// also names objects.
TEST(MetadataGroupLabel, PrefersTheGroupLabelOverThePluralLabel) {
  struct Case {
    MetadataType type;
    std::string_view label;
  };
  const Case cases[] = {
      {MetadataType::CustomField, "Objects & Custom Fields"},
      {catalogue_type("ExpressionSetDefinitionVersion"), "Expression Set Definitions"},
      {catalogue_type("ExpressionSetDefinition"), "Expression Set Definitions"},
      {MetadataType::ApexClass, "Apex Classes"},
      {MetadataType::LightningComponentBundle, "Lightning Web Components"},
      {catalogue_type("PermissionSet"), "Permission Sets"},
      {catalogue_type("Product2"), "Products"},
      {catalogue_type("ProductCategory"), "Product Categories"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(metadata_group_label(c.type), c.label) << metadata_type_name(c.type);
  }
}

// A DataRecord type has no TypeDescriptor, so every accessor below throws std::logic_error with
// this message instead of returning a default. metadata_category, metadata_group_label and
// is_selectable_type do answer for DataRecord types in the tests above.
TEST(TypeDescriptor, OfADataRecordTypeIsABrokenInvariant) {
  const MetadataType product = catalogue_type("Product2");
  // The helper runs a call, records a non-fatal failure if nothing is thrown, and requires the
  // exact message when a logic_error is thrown.
  const auto expect_invariant = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "no broken invariant";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(
          error.what(),
          "MetadataType::DataRecord has no TypeDescriptor; see metadata_types::data_registry");
    }
  };
  expect_invariant([&] { type_descriptor(product); });
  expect_invariant([&] { opens_test_screen(product); });
  expect_invariant([&] { is_object_type(product); });
  expect_invariant([&] { is_object_child_type(product); });
  expect_invariant([&] { is_container_type(product); });
  expect_invariant([&] { name_matches_type_rule(product, "x"); });
  expect_invariant([&] { new_manifest_type_section(product); });
}

// The three lists are collected in catalogue order: specific types by tag, then Generic types by
// byte order. That is why CustomField leads the object children.
TEST(TemplatePredicates, NameObjectsObjectChildrenAndContainers) {
  std::vector<std::string_view> objects;
  std::vector<std::string_view> object_children;
  std::vector<std::string_view> containers;
  for (const MetadataType type : all_metadata_types()) {
    if (is_object_type(type)) {
      objects.push_back(metadata_type_name(type));
    }
    if (is_object_child_type(type)) {
      object_children.push_back(metadata_type_name(type));
    }
    if (is_container_type(type)) {
      containers.push_back(metadata_type_name(type));
    }
  }
  EXPECT_THAT(objects, ElementsAre("CustomObject", "CustomMetadataType", "PlatformEvent"));
  EXPECT_THAT(object_children,
              ElementsAre("CustomField", "BusinessProcess", "CompactLayout", "FieldSet", "Index",
                          "ListView", "RecordType", "SharingReason", "ValidationRule", "WebLink"));
  EXPECT_THAT(containers,
              ElementsAre("AssignmentRule", "AutoResponseRule", "CustomLabel", "EscalationRule",
                          "SharingCriteriaRule", "SharingGuestRule", "SharingOwnerRule"));
}

// All three object kinds write under "CustomObject", while other types use their own name. Each
// new section starts with no members.
TEST(NewManifestTypeSection, IsKeyedByThePackageXmlName) {
  struct Case {
    MetadataType type;
    std::string_view section;
  };
  const Case cases[] = {
      {MetadataType::CustomObject, "CustomObject"},
      {MetadataType::CustomMetadataType, "CustomObject"},
      {MetadataType::PlatformEvent, "CustomObject"},
      {MetadataType::CustomField, "CustomField"},
      {MetadataType::LightningComponentBundle, "LightningComponentBundle"},
      {catalogue_type("SharingOwnerRule"), "SharingOwnerRule"},
  };
  for (const Case& c : cases) {
    const ManifestTypeSection section = new_manifest_type_section(c.type);
    EXPECT_EQ(section.name, c.section);
    EXPECT_TRUE(section.members.empty());
  }
}

} // namespace
} // namespace quillmark::metadata_types
