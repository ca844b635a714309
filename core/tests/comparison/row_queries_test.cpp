// The row queries the facade and the deploy run share: which selected rows count for each
// purpose, in which order.
#include <gtest/gtest.h>

#include "comparison/row_queries.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::comparison {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployScope;
using domain::PermissionContainerKind;
using metadata_types::MetadataType;

// Dereferences the lookup without checking it, so each test passes only names the catalogue knows;
// PermissionSet and Profile are obtained this way rather than as MetadataType constants.
MetadataType named(const char* name) {
  return *metadata_types::metadata_type_from_name(name);
}

// By default a row is an UPDATE with FULL scope and is deployable, so each case changes only the
// fields it is testing.
ComparisonRow query_row(MetadataType type, std::string name, ChangeKind change = ChangeKind::UPDATE,
                        DeployScope scope = DeployScope::FULL, bool deployable = true) {
  return ComparisonRow{.snapshot = {.key = {type, std::move(name)}},
                       .deployable = deployable,
                       .change = change,
                       .scope = scope};
}

// Selects every row by its key; tests then erase keys to show that selection matters.
RowSelection all_of(const std::vector<ComparisonRow>& rows) {
  RowSelection selection;
  for (const ComparisonRow& r : rows) {
    selection.insert(r.key());
  }
  return selection;
}

// Only Sales and Admin qualify. OnlyAccess has PERMISSIONS_ONLY scope, Same has no change, Blocked
// is not deployable, Analyst is unselected, and the ApexClass named Sales is not a container type.
// The result is a set, so row order does not matter.
TEST(RowQueries, PermissionContainersAreSelectedRowsThatDeployMetadata) {
  const MetadataType permission_set = named("PermissionSet");
  const MetadataType profile = named("Profile");
  const std::vector<ComparisonRow> rows = {
      query_row(profile, "Admin"),
      query_row(permission_set, "Sales"),
      query_row(permission_set, "OnlyAccess", ChangeKind::UPDATE, DeployScope::PERMISSIONS_ONLY),
      query_row(permission_set, "Same", ChangeKind::NO_CHANGE),
      query_row(permission_set, "Blocked", ChangeKind::ADD, DeployScope::FULL, false),
      query_row(permission_set, "Analyst"),
      query_row(MetadataType::ApexClass, "Sales"),
  };
  RowSelection selection = all_of(rows);
  // Removing Analyst from the selection is the only thing that keeps an otherwise qualifying row
  // out of the result.
  selection.erase({permission_set, "Analyst"});
  EXPECT_EQ(permission_container_rows(rows, selection),
            (std::set<PermissionContainerRef>{{PermissionContainerKind::PermissionSet, "Sales"},
                                              {PermissionContainerKind::Profile, "Admin"}}));
  // An empty selection yields no containers, even when rows exist.
  EXPECT_TRUE(permission_container_rows(rows, {}).empty());
}

TEST(RowQueries, ApexTestClassesNeedTheMarkerABodyAndAPlainName) {
  // A missing text leaves the row without a body, which is what the NoBody case tests.
  auto apex = [](std::string name, std::optional<std::string> text) {
    ComparisonRow r = query_row(MetadataType::ApexClass, std::move(name));
    if (text) {
      r.snapshot.body = domain::SourceBody{.relative_path = "classes/x.cls", .text = *text};
    }
    return r;
  };
  const std::vector<ComparisonRow> rows = {
      apex("InvoiceTest", "@ IsTest\nprivate class InvoiceTest {}"),
      apex("ns__InvoiceTest", "@isTest class T {}"),
      apex("NoBody", std::nullopt),
      apex("Plain", "public class Plain {}"),
      apex("Commented", "// @ISTEST someday\nclass Commented {}"),
  };
  // The marker is matched regardless of case and even with a blank after "@". It counts even
  // inside a line comment, as Commented shows. A name with a double underscore is left out even
  // though its body carries the marker, and a row without a body is left out too. Results keep row
  // order.
  EXPECT_EQ(detect_apex_test_classes(rows, all_of(rows)),
            (std::vector<std::string>{"InvoiceTest", "Commented"}));
}

// Only Laptop qualifies: Full lacks the RECORDS scope and Same has no change. Each result pairs
// the row name with its metadata text.
TEST(RowQueries, BundleDocumentsAreSelectedChangedRecordRows) {
  ComparisonRow records =
      query_row(MetadataType::ProductBundle, "Laptop", ChangeKind::ADD, DeployScope::RECORDS);
  records.snapshot.metadata = "<ProductBundle/>";
  const std::vector<ComparisonRow> rows = {
      records,
      query_row(MetadataType::ProductBundle, "Full", ChangeKind::ADD, DeployScope::FULL),
      query_row(MetadataType::ProductBundle, "Same", ChangeKind::NO_CHANGE, DeployScope::RECORDS),
  };
  EXPECT_EQ(selected_bundle_documents(rows, all_of(rows)),
            (std::vector<std::pair<std::string, std::string>>{{"Laptop", "<ProductBundle/>"}}));
}

// Tracking-only names include Account.Industry even though it is not deployable. Added names of a
// type require ADD and a deployable row, so Blocked__c is dropped, and Sent__e is of another type.
// Unedited layout keys skip the row marked edited. Added object rows cover both CustomObject and
// PlatformEvent additions but skip the Account UPDATE.
TEST(RowQueries, DeployRunQueriesOverRows) {
  ComparisonRow edited = query_row(MetadataType::Layout, "Account-Main");
  edited.edited = true;
  const std::vector<ComparisonRow> rows = {
      query_row(MetadataType::CustomField, "Account.Industry", ChangeKind::UPDATE,
                DeployScope::TRACKING_ONLY, false),
      query_row(MetadataType::CustomObject, "Invoice__c", ChangeKind::ADD),
      query_row(MetadataType::CustomObject, "Blocked__c", ChangeKind::ADD, DeployScope::FULL,
                false),
      query_row(MetadataType::PlatformEvent, "Sent__e", ChangeKind::ADD),
      query_row(MetadataType::CustomObject, "Account", ChangeKind::UPDATE),
      query_row(MetadataType::Layout, "Account-Other"),
      edited,
  };
  EXPECT_EQ(tracking_only_row_names(rows), (std::vector<std::string>{"Account.Industry"}));
  EXPECT_EQ(added_row_names_of_type(rows, MetadataType::CustomObject),
            (std::vector<std::string>{"Invoice__c"}));
  EXPECT_EQ(unedited_metadata_row_keys(rows, MetadataType::Layout),
            (std::vector<metadata_types::ComponentKey>{{MetadataType::Layout, "Account-Other"}}));
  EXPECT_EQ(added_object_rows(rows),
            (std::vector<AddedObjectRow>{{"Invoice__c", "Invoice__c", MetadataType::CustomObject},
                                         {"Sent__e", "Sent__e", MetadataType::PlatformEvent}}));
}

TEST(RowQueries, LayoutItemKeysComeFromLayoutElementRowsOnly) {
  using metadata_types::LayoutItemKey;
  using metadata_types::LayoutItemKind;
  // The rows mix layout element names, a bare layout, the same element form under another type, an
  // empty layout part and a non-deployable row, so that each filter is exercised.
  const std::vector<ComparisonRow> rows = {
      query_row(MetadataType::Layout, "Account-Main::field:Industry"),
      query_row(MetadataType::Layout, "Account-Main"),
      query_row(MetadataType::CustomField, "Account-Main::field:Rating"),
      query_row(MetadataType::Layout, "::field:Orphan"),
      query_row(MetadataType::Layout, "Case-Support::relatedList:Contacts", ChangeKind::ADD,
                DeployScope::FULL, false),
  };
  // Only Layout rows whose name has a non-empty layout part before "::<kind>:<item>" produce keys.
  // "Case-Support::relatedList:Contacts" becomes {Case-Support, RelatedList, Contacts}, and it is
  // kept even though it is not deployable. The bare layout, the CustomField row and
  // "::field:Orphan" give nothing.
  EXPECT_EQ(
      layout_row_item_keys(rows),
      (std::vector<LayoutItemKey>{{"Account-Main", LayoutItemKind::Field, "Industry"},
                                  {"Case-Support", LayoutItemKind::RelatedList, "Contacts"}}));
}

// FAILED and NOT_ATTEMPTED both count as undeployed, while SUCCEEDED does not. Undeployed added
// objects need ADD and an object-like type, so the ApexClass and the Account UPDATE are dropped.
TEST(RowQueries, UndeployedQueriesOverDeployResultRows) {
  using packaging::DeployOutcomeRow;
  using packaging::DeployOutcomeStatus;
  const MetadataType permission_set = named("PermissionSet");
  const MetadataType profile = named("Profile");
  const auto outcome = [](MetadataType type, std::string name, ChangeKind change,
                          DeployOutcomeStatus status) {
    // The positional fields are name, type, an empty string, change and status.
    return DeployOutcomeRow{std::move(name), type, "", change, status};
  };
  const std::vector<DeployOutcomeRow> rows = {
      outcome(MetadataType::CustomObject, "Invoice__c", ChangeKind::ADD,
              DeployOutcomeStatus::FAILED),
      outcome(MetadataType::CustomMetadataType, "Rate__mdt", ChangeKind::ADD,
              DeployOutcomeStatus::NOT_ATTEMPTED),
      outcome(MetadataType::PlatformEvent, "Sent__e", ChangeKind::ADD,
              DeployOutcomeStatus::SUCCEEDED),
      outcome(MetadataType::CustomObject, "Account", ChangeKind::UPDATE,
              DeployOutcomeStatus::FAILED),
      outcome(MetadataType::ApexClass, "Billing", ChangeKind::ADD, DeployOutcomeStatus::FAILED),
      outcome(MetadataType::CustomField, "Invoice__c.Total__c", ChangeKind::ADD,
              DeployOutcomeStatus::FAILED),
      outcome(MetadataType::CustomField, "NoDot", ChangeKind::ADD, DeployOutcomeStatus::FAILED),
      outcome(MetadataType::CustomField, "Case.Sla.Tier__c", ChangeKind::ADD,
              DeployOutcomeStatus::NOT_ATTEMPTED),
      outcome(MetadataType::CustomField, "Account.Rating__c", ChangeKind::UPDATE,
              DeployOutcomeStatus::FAILED),
      outcome(MetadataType::CustomField, "Account.Tier__c", ChangeKind::ADD,
              DeployOutcomeStatus::SUCCEEDED),
      outcome(permission_set, "Ops", ChangeKind::UPDATE, DeployOutcomeStatus::FAILED),
      outcome(permission_set, "Fresh", ChangeKind::ADD, DeployOutcomeStatus::NOT_ATTEMPTED),
      outcome(permission_set, "Fine", ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED),
      outcome(profile, "Admin", ChangeKind::UPDATE, DeployOutcomeStatus::FAILED),
  };
  EXPECT_EQ(undeployed_added_object_names(rows),
            (std::vector<std::string>{"Invoice__c", "Rate__mdt"}));
  // The field key splits at the first dot, so "Case.Sla.Tier__c" becomes {"Case", "Sla.Tier__c"}.
  // A name without a dot, an UPDATE and a succeeded row are all dropped.
  EXPECT_EQ(undeployed_added_field_keys(rows),
            (std::vector<std::pair<std::string, std::string>>{{"Invoice__c", "Total__c"},
                                                              {"Case", "Sla.Tier__c"}}));
  // Generic types differ by their index: the profile is not a permission set.
  EXPECT_EQ(undeployed_names_of_type(rows, permission_set),
            (std::vector<std::string>{"Ops", "Fresh"}));
  EXPECT_EQ(undeployed_names_of_type(rows, profile), (std::vector<std::string>{"Admin"}));
  // An empty list of outcomes gives no names.
  EXPECT_TRUE(undeployed_added_object_names({}).empty());
}

TEST(RowQueries, VersionsReferencesAndUserPermissions) {
  // Only versions flagged true are returned, in input order.
  EXPECT_EQ(active_version_api_names({{"1", "V1", false}, {"2", "V2", true}, {"3", "V3", true}}),
            (std::vector<std::string>{"V2", "V3"}));
  using documents::PermissionReferenceKind;
  // Labels are "TypeWord Name", ordered by kind (Field, then Application, then CustomSetting
  // rather than alphabetically by label). Within a kind they follow byte order, so Account.B__c
  // precedes Account.b__c.
  EXPECT_EQ(removed_reference_labels({{PermissionReferenceKind::CustomSetting, "Limits__c"},
                                      {PermissionReferenceKind::Field, "Account.b__c"},
                                      {PermissionReferenceKind::Application, "Sales"},
                                      {PermissionReferenceKind::Field, "Account.B__c"}}),
            (std::vector<std::string>{"CustomField Account.B__c", "CustomField Account.b__c",
                                      "CustomApplication Sales", "CustomSetting Limits__c"}));
  const std::map<std::string, std::string> first = {{"PermissionsApiEnabled", "API Enabled"},
                                                    {"PermissionsViewSetup", "View Setup"}};
  const std::map<std::string, std::string> second = {{"PermissionsApiEnabled", "API Enabled"}};
  // Each short name is looked up with a "Permissions" prefix. ViewSetup is in the first map but
  // not the second, so it is reported. ApiEnabled is in both maps, and Unknown is in neither, so
  // neither is reported.
  EXPECT_EQ(
      user_permissions_missing_in_second({"ViewSetup", "ApiEnabled", "Unknown"}, first, second),
      (std::vector<std::string>{"ViewSetup"}));
}

} // namespace
} // namespace quillmark::comparison
