// Resolving manifest sections: the object family's rules, namespace tests per type, warnings.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifests/manifest_selection.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::manifests {
namespace {

using metadata_types::MetadataType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Looks up a catalogue name and dereferences the result, for types the tests name only by string.
// Every name passed here must be in the catalogue.
MetadataType generic(std::string_view name) {
  return *metadata_types::metadata_type_from_name(name);
}

// A bare object name selects its object without warning. Each dotted field member is widened to
// its object with its own warning, so the repeated "Account.Name" warns twice, in document order,
// while the selection keeps each object once. A field whose part after the dot is namespaced is
// skipped.
TEST(ResolveManifestSections, CustomFieldMembersSelectTheirObjects) {
  const ManifestSelection resolved =
      resolve_manifest_sections({{"CustomField",
                                  {"Account", "Account.Name", "Account.ns__Field__c",
                                   "Invoice__c.Total__c", "Account.Name"}}});
  EXPECT_EQ(resolved.selection,
            (domain::SelectionMap{{MetadataType::CustomField, {"Account", "Invoice__c"}}}));
  EXPECT_THAT(resolved.whole_types, IsEmpty());
  EXPECT_THAT(resolved.warnings,
              ElementsAre("Field member 'Account.Name' was widened to object 'Account'.",
                          "Member 'Account.ns__Field__c' is namespaced and was skipped.",
                          "Field member 'Invoice__c.Total__c' was widened to object 'Invoice__c'.",
                          "Field member 'Account.Name' was widened to object 'Account'."));
}

// Every object member joins the CustomField selection. Only __mdt names also join
// CustomMetadataType, and only __e names join PlatformEvent; __c and standard names stay in the
// field selection alone. The namespaced "ns__Thing__c" is kept here, with no warning.
TEST(ResolveManifestSections, CustomObjectMembersJoinTheirKindAndTheFieldSelection) {
  const ManifestSelection resolved = resolve_manifest_sections(
      {{"CustomObject", {"Setting__mdt", "Alert__e", "Invoice__c", "Account", "ns__Thing__c"}}});
  EXPECT_EQ(resolved.selection,
            (domain::SelectionMap{
                {MetadataType::CustomField,
                 {"Account", "Alert__e", "Invoice__c", "Setting__mdt", "ns__Thing__c"}},
                {MetadataType::CustomMetadataType, {"Setting__mdt"}},
                {MetadataType::PlatformEvent, {"Alert__e"}},
            }));
  EXPECT_THAT(resolved.warnings, IsEmpty());
}

// A wildcard selects its whole type, and in CustomObject it selects all four family types. Whole
// types are listed in section order, and a named member beside a wildcard still enters the
// selection, as "Util" does for ApexClass.
TEST(ResolveManifestSections, WildcardsSelectWholeTypes) {
  const ManifestSelection resolved = resolve_manifest_sections({
      {"CustomObject", {"*"}},
      {"ApexClass", {"*", "Util"}},
      {"CustomTab", {"*"}},
  });
  EXPECT_THAT(resolved.whole_types,
              ElementsAre(MetadataType::CustomField, MetadataType::CustomObject,
                          MetadataType::CustomMetadataType, MetadataType::PlatformEvent,
                          MetadataType::ApexClass, generic("CustomTab")));
  EXPECT_EQ(resolved.selection, (domain::SelectionMap{{MetadataType::ApexClass, {"Util"}}}));
}

// Each case resolves a one-member section and states whether that member must be skipped as
// namespaced.
TEST(ResolveManifestSections, EachTypeTestsNamespacesItsOwnWay) {
  struct Case {
    std::string section;
    std::string member;
    bool namespaced;
  };
  const Case cases[] = {
      // Layout: the part after the first hyphen, or a namespaced custom name.
      {"Layout", "Account-Account Layout", false},
      {"Layout", "Account-ns__Account Layout", true},
      {"Layout", "ns__Thing__c", true},
      {"Layout", "Thing__c", false},
      // The other specific types: any double underscore.
      {"ApexClass", "ns__Util", true},
      {"ApexClass", "My_Util", false},
      {"Flow", "Flow__x", true},
      {"ProductBundle", "Bundle__c", true},
      // Object children: only the part after the first dot.
      {"ValidationRule", "ns__Thing__c.Rule", false},
      {"ValidationRule", "Account.ns__Rule", true},
      // Other generic types: every dotted segment once its custom suffix is gone.
      {"CustomTab", "Thing__c", false},
      {"CustomTab", "ns__Thing__c", true},
      {"CustomMetadata", "Setting.Record__x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section + " " + c.member);
    const ManifestSelection resolved = resolve_manifest_sections({{c.section, {c.member}}});
    if (c.namespaced) {
      EXPECT_THAT(resolved.selection, IsEmpty());
      EXPECT_THAT(resolved.warnings,
                  ElementsAre("Member '" + c.member + "' is namespaced and was skipped."));
    } else {
      // A member that is kept yields exactly one selection entry and no warning.
      EXPECT_EQ(resolved.selection.size(), 1U);
      EXPECT_THAT(resolved.warnings, IsEmpty());
    }
  }
}

// Section names must match exactly, so "apexclass" is unknown, and CustomMetadataType is refused
// as a section. An unknown section warns once and its members, its wildcard included, select
// nothing. Types with their own enumerator and generic catalogue types are both read.
TEST(ResolveManifestSections, UnknownSectionsAreSkippedWithAWarning) {
  const ManifestSelection resolved = resolve_manifest_sections({
      {"NoSuchType", {"A", "*"}},
      {"CustomMetadataType", {"Setting__mdt"}},
      {"ProductBundle", {"Laptop Pro"}},
      {"ExpressionSetDefinition", {"Pricing"}},
      {"apexclass", {"Util"}},
  });
  EXPECT_EQ(resolved.selection,
            (domain::SelectionMap{{MetadataType::ProductBundle, {"Laptop Pro"}},
                                  {generic("ExpressionSetDefinition"), {"Pricing"}}}));
  EXPECT_THAT(resolved.whole_types, IsEmpty());
  EXPECT_THAT(resolved.warnings,
              ElementsAre("Manifest type 'NoSuchType' is not supported and was skipped.",
                          "Manifest type 'CustomMetadataType' is not supported and was skipped.",
                          "Manifest type 'apexclass' is not supported and was skipped."));
}

} // namespace
} // namespace quillmark::manifests
