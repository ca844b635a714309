// Which references of a permission document count as missing in the target, and which package
// rows satisfy them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/missing_permission_references.h"
#include "retry_test_support.h"

namespace quillmark::deploy_run {
namespace {

using documents::PermissionReferenceKind;
using domain::ChangeKind;
using domain::DeployScope;
using testing::row;

// Each deployable, changed, non-tracking row adds its name under the reference kinds its metadata
// type satisfies. The tracking-only, no-change, non-deployable and ApexTrigger rows contribute
// nothing to the expected maps.
TEST(MissingPermissionReferences, PackageRowsSatisfyTheKindsOfTheirType) {
  auto tracking = row("CustomObject", "Tracked__c");
  tracking.scope = DeployScope::TRACKING_ONLY;
  auto unchanged = row("ApexClass", "Same", ChangeKind::NO_CHANGE);
  auto blocked = row("Flow", "Blocked");
  blocked.deployable = false;
  // Rows for CustomObject, CustomMetadataType, CustomField (as ADD) and CustomTab feed the
  // expected kinds. The last three rows are the excluded variants built above.
  const std::vector<domain::ComparisonRow> rows{
      row("CustomObject", "Limits__c"),
      row("CustomMetadataType", "Rate__mdt"),
      row("CustomField", "Account.Rating__c", ChangeKind::ADD),
      row("CustomTab", "Shipment__c"),
      row("ApexTrigger", "OnAccount"),
      tracking,
      unchanged,
      blocked};
  using enum PermissionReferenceKind;
  // A CustomObject counts both as Object and as CustomSetting. A CustomMetadataType counts both as
  // Object and as CustomMetadataType. So Object collects both Limits__c and Rate__mdt.
  const documents::PermissionReferencesByKind expected{
      {Field, {"Account.Rating__c"}}, {Object, {"Limits__c", "Rate__mdt"}},
      {Tab, {"Shipment__c"}},         {CustomMetadataType, {"Rate__mdt"}},
      {CustomSetting, {"Limits__c"}},
  };
  EXPECT_EQ(deployed_names_by_reference_kind(rows), expected);
  // The objects set matches the Object kind. Each "Context.Field" name is split at the dot into a
  // context/field pair.
  const auto objects_and_fields = deployed_objects_and_fields(rows);
  EXPECT_EQ(objects_and_fields.objects, (std::set<std::string>{"Limits__c", "Rate__mdt"}));
  EXPECT_EQ(objects_and_fields.field_references,
            (std::set<documents::ContextFieldPair>{{"Account", "Rating__c"}}));
}

// The target knows one object, one field and listings for ApexClass and Flow. A field already in
// `deployed` counts as present even when its object is not yet in the target.
TEST(MissingPermissionReferences, EachKindIsDecidedByItsOwnRule) {
  using enum PermissionReferenceKind;
  TargetReferenceNames target;
  target.objects_and_fields.objects = {"Account"};
  target.objects_and_fields.field_references = {{"Account", "Name"}};
  target.listings = {{ApexClass, {"InvoiceService"}}, {Flow, {"Approve"}}};
  const documents::PermissionReferencesByKind deployed{{Field, {"Shipment__c.Weight__c"}}};
  struct Case {
    PermissionReferenceKind kind;
    std::string name;
    bool missing;
  };
  // Object and field names match the target case-insensitively ("account.NAME", "ACCOUNT"), but
  // ApexClass names do not ("invoiceservice" is missing). Names with a space, and field names
  // without a dot, are never reported missing. CustomSetting is checked against the target
  // objects. Tab, CustomPermission, Application and Layout are never missing here.
  const std::vector<Case> cases{
      {Field, "Shipment__c.Weight__c", false}, // travels in the package though the object is new
      {Field, "account.NAME", false},
      {Field, "Account.Rating__c", true},
      {Field, "Account", false},
      {Field, "Bad Object.Field__c", false},
      {Object, "ACCOUNT", false},
      {Object, "Shipment__c", true},
      {Object, "Has Space", false},
      {CustomSetting, "Limits__c", true},
      {ApexClass, "InvoiceService", false},
      {ApexClass, "invoiceservice", true},
      {Flow, "Approve", false},
      {Flow, "Reject", true},
      {Tab, "Anything", false}, // the target was not asked for tabs
      {CustomPermission, "acme__Approve", false},
      {Application, "acme__Sales", false},
      {Layout, "Account-acme__Layout", false},
      {Layout, "Account-Account Layout", false},
  };
  for (const auto& c : cases) {
    // Streams the case name so a failing row of the table can be identified.
    EXPECT_EQ(is_reference_missing(c.kind, c.name, target, deployed), c.missing) << c.name;
  }
}

TEST(MissingPermissionReferences, MissingNamesPerKindAreDistinctAndOnlyKindsWithNames) {
  using enum PermissionReferenceKind;
  TargetReferenceNames target;
  target.listings = {{ApexClass, {"Known"}}};
  // "Known" is in the target listing. The Field entry "Account" has no dot, so it is not missing,
  // and the Field kind drops out of the result entirely.
  const documents::PermissionReferencesByKind document{
      {ApexClass, {"Known", "Lost", "Zed"}},
      {Field, {"Account"}},
  };
  // Only kinds with at least one missing name appear, and each missing name is listed once.
  const ReferenceNamesByKind expected{{ApexClass, {"Lost", "Zed"}}};
  // Empty deployed references, so nothing is satisfied by the package.
  EXPECT_EQ(missing_references_by_kind(document, target, {}), expected);
}

} // namespace
} // namespace quillmark::deploy_run
