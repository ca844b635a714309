// The permission set group and custom metadata record steps.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/group_and_record_steps.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::key;
using testing::record;
using testing::type_named;

// Expects both permissionSets and mutingPermissionSets entries to be followed as PermissionSet
// keys, and Billing, which is listed twice, gives one key. ns__Managed is dropped without a
// warning, and Held is dropped because the selection already holds it. Sales Ops and ../x each
// warn, and the expected warnings put ../x before Sales Ops, the reverse of their document order.
// The unparsable Broken record warns after the Sales group's warnings and adds no key.
TEST(PermissionSetGroupsStep, FollowsMembersByTheMemberNameRule) {
  const SelectionMap selection = {{type_named("PermissionSet"), {"Held"}}};
  domain::DependencyWarnings warnings;
  const auto keys = expand_permission_set_groups(
      {record(type_named("PermissionSetGroup"), "Sales",
              document("PermissionSetGroup", "<permissionSets>Billing</permissionSets>"
                                             "<mutingPermissionSets>Billing</mutingPermissionSets>"
                                             "<mutingPermissionSets>Mute</mutingPermissionSets>"
                                             "<permissionSets>ns__Managed</permissionSets>"
                                             "<permissionSets>Held</permissionSets>"
                                             "<permissionSets>Sales Ops</permissionSets>"
                                             "<permissionSets>../x</permissionSets>")),
       record(type_named("PermissionSetGroup"), "Broken", "<PermissionSetGroup")},
      selection, warnings);
  EXPECT_THAT(keys, ElementsAre(key("PermissionSet", "Billing"), key("PermissionSet", "Mute")));
  EXPECT_THAT(warnings,
              ElementsAre("Permission set name '../x' referenced by Permission Set Group 'Sales' "
                          "is not a valid member name; it was not followed.",
                          "Permission set name 'Sales Ops' referenced by Permission Set Group "
                          "'Sales' is not a valid member name; it was not followed.",
                          "Could not parse Permission Set Group 'Broken'; its dependencies were "
                          "not followed."));
}

TEST(CustomMetadataRecordsStep, FollowsTheTypeOfEachRecord) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<metadata_types::ComponentKey> expected;
    std::vector<std::string> warnings;
  };
  // The field element inside values names no key in any expected result; the keys come from the
  // type part of each record name.
  const std::string values = document("CustomMetadata", "<values><field>Tier__c</field></values>");
  // A Type.Record name leads to the object Type__mdt. Region.Europe gives CustomField and
  // CustomMetadataType keys for Region__mdt, while the namespaced ns__Region gives only the
  // CustomField key. A name without a dot, an object name with a dash, and a document whose root
  // is not CustomMetadata each give no keys and one warning.
  const Case cases[] = {
      {"Region.Europe",
       values,
       {key("CustomField", "Region__mdt"), key("CustomMetadataType", "Region__mdt")},
       {}},
      {"ns__Region.Europe", values, {key("CustomField", "ns__Region__mdt")}, {}},
      {"Europe",
       values,
       {},
       {"Custom Metadata record name 'Europe' is not of the form Type.Record; its dependencies "
        "were not followed."}},
      {"My-Region.Europe",
       values,
       {},
       {"Object name 'My-Region__mdt' referenced by Custom Metadata record 'My-Region.Europe' is "
        "not a valid member name; it was not followed."}},
      {"Region.Broken",
       document("Other", ""),
       {},
       {"Could not parse Custom Metadata record 'Region.Broken'; its dependencies were not "
        "followed."}},
  };
  // Each case runs its one record with an empty selection and a fresh warnings list, so the keys
  // and warnings belong to that record alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::DependencyWarnings warnings;
    EXPECT_EQ(expand_custom_metadata_records({record(type_named("CustomMetadata"), c.name, c.text)},
                                             {}, warnings),
              c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
  // Two records of the same type, with that type already selected, yield a single CustomField key:
  // the selection drops the type key, and the repeated field key is merged.
  domain::DependencyWarnings warnings;
  EXPECT_THAT(expand_custom_metadata_records(
                  {record(type_named("CustomMetadata"), "Region.Europe", values),
                   record(type_named("CustomMetadata"), "Region.Asia", values)},
                  {{MetadataType::CustomMetadataType, {"Region__mdt"}}}, warnings),
              ElementsAre(key("CustomField", "Region__mdt")));
  // An empty record list gives no keys; the warnings list is reused from the call above.
  EXPECT_THAT(expand_custom_metadata_records({}, {}, warnings), IsEmpty());
}

} // namespace
} // namespace quillmark::dependency
