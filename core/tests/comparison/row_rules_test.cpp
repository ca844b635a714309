// The four row rules, one table per rule, and their order.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comparison/row_rules.h"
#include "domain/row_summary.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::comparison {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployScope;
using metadata_types::MetadataType;

// Dereferences the lookup unchecked; it is used for catalogue types reached by name rather than by
// constant.
MetadataType generic(const char* name) {
  return *metadata_types::metadata_type_from_name(name);
}

// Rows default to ADD and deployable, so each rule starts from a row it may block.
ComparisonRow row_of(MetadataType type, std::string name, ChangeKind change = ChangeKind::ADD) {
  return ComparisonRow{
      .snapshot = {.key = {type, std::move(name)}}, .deployable = true, .change = change};
}

// Marks a row blocked with a reason so tests can check whether a rule keeps or replaces an earlier
// block.
ComparisonRow blocked(ComparisonRow row, std::string reason) {
  row.deployable = false;
  row.block_reason = std::move(reason);
  return row;
}

// Holds only the two fields the rules set, so a case compares them together in one assertion.
struct RowRulesOutcome {
  bool deployable;
  std::optional<std::string> block_reason;

  friend bool operator==(const RowRulesOutcome&, const RowRulesOutcome&) = default;
};

// Lets gtest print a failed outcome readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const RowRulesOutcome& outcome) {
  return out << (outcome.deployable ? "deployable" : "blocked") << " "
             << outcome.block_reason.value_or("(no reason)");
}

RowRulesOutcome outcome_of(const ComparisonRow& row) {
  return {row.deployable, row.block_reason};
}

// A deployable row has no reason, which is why both fields are compared.
const RowRulesOutcome kDeployable{true, std::nullopt};

// The suffix must be exactly "__mdt" or "__e", with matching case: "Settings__MDT" and a bare
// "mdt" are blocked. Types other than these two are not touched by this rule.
TEST(CustomSuffixRules, ByTypeAndExactSuffix) {
  struct Case {
    ComparisonRow row;
    RowRulesOutcome expected;
  };
  const RowRulesOutcome not_a_type{false, "Only custom metadata types can be deployed."};
  const RowRulesOutcome not_an_event{false, "Only platform events can be deployed."};
  std::vector<Case> cases = {
      {row_of(MetadataType::CustomMetadataType, "Settings__mdt"), kDeployable},
      {row_of(MetadataType::CustomMetadataType, "Settings__MDT"), not_a_type},
      {row_of(MetadataType::CustomMetadataType, "mdt"), not_a_type},
      {row_of(MetadataType::PlatformEvent, "Alert__e"), kDeployable},
      {row_of(MetadataType::PlatformEvent, "Alert__c"), not_an_event},
      {row_of(MetadataType::CustomObject, "Invoice__c"), kDeployable},
      {row_of(MetadataType::CustomField, "Account.Name"), kDeployable},
      {row_of(generic("CustomTab"), "Home"), kDeployable},
      // Blocking replaces an earlier reason.
      {blocked(row_of(MetadataType::PlatformEvent, "Alert"), "Earlier."), not_an_event},
  };
  // All rows go through the rule in one call, then are matched back to their cases by index.
  std::vector<ComparisonRow> rows;
  for (const Case& c : cases) {
    rows.push_back(c.row);
  }
  custom_suffix_rules(rows);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome_of(rows[i]), cases[i].expected) << rows[i].name();
  }
}

// A standard object such as Account is reduced to its access: the change becomes NO_CHANGE with
// PERMISSIONS_ONLY scope, its differences are cleared and definition_changed is reset, and it
// stays deployable. The custom object with the same differences is compared whole and stays
// unchanged.
TEST(CustomSuffixRules, StandardObjectKeepsOnlyItsAccess) {
  ComparisonRow account = row_of(MetadataType::CustomObject, "Account", ChangeKind::UPDATE);
  account.attribute_differences = {{"Label", "Client", "Account"}, {"Sharing Model", "Read", {}}};
  account.definition_changed = true;
  ComparisonRow custom = row_of(MetadataType::CustomObject, "Invoice__c", ChangeKind::UPDATE);
  custom.attribute_differences = account.attribute_differences;
  std::vector<ComparisonRow> rows = {account, custom};
  custom_suffix_rules(rows);
  EXPECT_EQ(rows[0].change, ChangeKind::NO_CHANGE);
  EXPECT_EQ(rows[0].scope, DeployScope::PERMISSIONS_ONLY);
  EXPECT_TRUE(rows[0].attribute_differences.empty());
  EXPECT_FALSE(rows[0].definition_changed);
  EXPECT_TRUE(rows[0].deployable);
  EXPECT_EQ(domain::row_status_with_requirement(rows[0]), "No metadata changes");
  EXPECT_EQ(rows[1], custom);
}

// Only added Profile rows are read. "<custom>" must hold "true", in any case. False, a missing
// flag, other text, or a document that fails to parse (the undefined entity) blocks the row. An
// UPDATE is never blocked, an earlier reason is kept, and other types are not read at all.
TEST(StandardProfileRule, NewProfilesMustSayTheyAreCustom) {
  const MetadataType profile = generic("Profile");
  const auto profile_row = [&](std::string document, ChangeKind change = ChangeKind::ADD) {
    ComparisonRow row = row_of(profile, "Sales", change);
    row.snapshot.metadata = std::move(document);
    return row;
  };
  const std::string prefix = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Profile xmlns=\"http://soap.sforce.com/2006/04/metadata\">";
  const RowRulesOutcome standard{false, "A standard profile is never created in the target."};
  struct Case {
    const char* name;
    ComparisonRow row;
    RowRulesOutcome expected;
  };
  const Case cases[] = {
      {"custom", profile_row(prefix + "<custom>true</custom></Profile>"), kDeployable},
      {"custom in capitals", profile_row(prefix + "<custom>TRUE</custom></Profile>"), kDeployable},
      {"not custom", profile_row(prefix + "<custom>false</custom></Profile>"), standard},
      {"no flag", profile_row(prefix + "</Profile>"), standard},
      {"other text", profile_row(prefix + "<custom>yes</custom></Profile>"), standard},
      {"unreadable", profile_row(prefix + "<custom>true</custom>&bogus;</Profile>"), standard},
      {"an update is never blocked",
       profile_row(prefix + "<custom>false</custom></Profile>", ChangeKind::UPDATE), kDeployable},
      {"already blocked keeps its reason", blocked(profile_row(prefix + "</Profile>"), "Other."),
       RowRulesOutcome{false, "Other."}},
      {"other types are not read", row_of(generic("PermissionSet"), "Sales"), kDeployable},
  };
  // Each case runs alone, so one profile's outcome cannot influence another's.
  for (const Case& c : cases) {
    std::vector<ComparisonRow> rows = {c.row};
    standard_profile_rule(rows);
    EXPECT_EQ(outcome_of(rows[0]), c.expected) << c.name;
  }
}

// A field blocked as "Target object is missing" is unblocked when the rows also add a deployable
// object named by the part before the dot, even when that object row comes later in the list. A
// CustomMetadataType counts as such an object.
TEST(PackagedObjectRule, FieldsOfMissingObjects) {
  const std::string missing = "Target object is missing";
  const auto new_field = [&](std::string name) {
    return blocked(row_of(MetadataType::CustomField, std::move(name)), missing);
  };
  const RowRulesOutcome packaged{
      false, "The package this object belongs to is not installed in the target org, "
             "and its object row cannot be selected because packaged objects are "
             "never created."};
  // The cases cover an UPDATE object, a blocked object, a prefixed object, an object without a
  // row, a field without a dot and a field blocked for another reason.
  std::vector<ComparisonRow> rows = {
      new_field("Invoice__c.Total__c"),
      row_of(MetadataType::CustomObject, "Invoice__c"),
      new_field("Setting__mdt.Value__c"),
      row_of(MetadataType::CustomMetadataType, "Setting__mdt"),
      new_field("Order__c.Total__c"),
      row_of(MetadataType::CustomObject, "Order__c", ChangeKind::UPDATE),
      new_field("Line__c.Total__c"),
      blocked(row_of(MetadataType::CustomObject, "Line__c"), "Other."),
      new_field("ns__Invoice__c.Total__c"),
      new_field("Receipt__c.Total__c"),
      new_field("Total__c"),
      blocked(row_of(MetadataType::CustomField, "Invoice__c.Other__c"), "Other."),
  };
  packaged_object_rule(rows);
  // The prefixed "ns__Invoice__c" field gets the packaged reason, while Receipt__c keeps
  // "missing". A field without a dot and a field blocked for another reason keep their reasons.
  const RowRulesOutcome expected[] = {
      kDeployable,
      kDeployable,
      kDeployable,
      kDeployable,
      // An UPDATE or blocked object row creates nothing.
      RowRulesOutcome{false, missing},
      kDeployable,
      RowRulesOutcome{false, missing},
      RowRulesOutcome{false, "Other."},
      packaged,
      RowRulesOutcome{false, missing},
      RowRulesOutcome{false, missing},
      RowRulesOutcome{false, "Other."},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(outcome_of(rows[i]), expected[i]) << rows[i].name();
  }
}

// Paths follow a template for each type: classes/<name>.cls, lwc/<name>, and
// objects/<name>/<name>.object-meta.xml. An empty Apex name and a CustomField without a dot yield
// no path, as does a tab name containing "/". An empty bundle name passes, "..", ".." parts and
// backslashes are unsafe, and data record rows are not checked.
TEST(MetadataFilePathRule, PathsByTemplate) {
  const std::string unsafe_prefix =
      "This component cannot be deployed from this operating system: its metadata file path '";
  const std::string unsafe_suffix = "' is not a safe path here.";
  const RowRulesOutcome no_path{
      false, "This component cannot be deployed: no safe metadata file path can be "
             "derived for its name on this operating system."};
  struct Case {
    ComparisonRow row;
    RowRulesOutcome expected;
  };
  const std::vector<Case> cases = {
      {row_of(MetadataType::ApexClass, "Invoice"), kDeployable},
      {row_of(MetadataType::ApexClass, ""), no_path},
      // The -meta.xml companion is checked first.
      {row_of(MetadataType::ApexClass, "a/../../x"),
       RowRulesOutcome{false, unsafe_prefix + "classes/a/../../x.cls-meta.xml" + unsafe_suffix}},
      {row_of(MetadataType::LightningComponentBundle, "invoiceCard"), kDeployable},
      {row_of(MetadataType::LightningComponentBundle, ""), kDeployable},
      {row_of(MetadataType::LightningComponentBundle, ".."),
       RowRulesOutcome{false, unsafe_prefix + "lwc/.." + unsafe_suffix}},
      {row_of(MetadataType::CustomField, "Invoice__c.Total__c"), kDeployable},
      {row_of(MetadataType::CustomField, "Total__c"), no_path},
      {row_of(MetadataType::CustomObject, "a\\b"),
       RowRulesOutcome{false, unsafe_prefix + "objects/a\\b/a\\b.object-meta.xml" + unsafe_suffix}},
      {row_of(MetadataType::Layout, "Account-Account Layout"), kDeployable},
      {row_of(generic("CustomLabel"), "Greeting"), kDeployable},
      {row_of(generic("CustomTab"), "a/b"), no_path},
      {row_of(MetadataType::data_record(0), "../x"), kDeployable},
      // Rows that are already blocked are not looked at.
      {blocked(row_of(MetadataType::ApexClass, ""), "Other."), RowRulesOutcome{false, "Other."}},
  };
  std::vector<ComparisonRow> rows;
  for (const Case& c : cases) {
    rows.push_back(c.row);
  }
  // False means element mode is off, so each whole name is turned into a path.
  metadata_file_path_rule(rows, false);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome_of(rows[i]), cases[i].expected) << i << " " << rows[i].name();
  }
}

// In element mode a layout element row is checked by its layout part only, so the "/" in
// "Cases/Open" does not block it.
TEST(MetadataFilePathRule, LayoutElementsAreCheckedByTheirLayoutFile) {
  const ComparisonRow element =
      row_of(MetadataType::Layout, "Account-Account Layout::relatedList:Cases/Open");
  std::vector<ComparisonRow> rows = {element};
  metadata_file_path_rule(rows, true);
  EXPECT_EQ(outcome_of(rows[0]), kDeployable);
  // Outside element mode the whole name must make a safe file.
  rows = {element};
  metadata_file_path_rule(rows, false);
  EXPECT_FALSE(rows[0].deployable);
}

// The order matters because the path rule skips blocked rows. The packaged rule first unblocks the
// field because its object is added, and only then does the path rule see the field and block it
// for its control character. If the path rule ran first, the field would still be blocked at that
// point, escape the check, and end up deployable with an unsafe path.
TEST(RowRules, AnObjectCreatedWithItsFieldStillNeedsASafePath) {
  std::vector<ComparisonRow> rows = {
      blocked(row_of(MetadataType::CustomField, "Invoice__c.Total\x01__c"),
              "Target object is missing"),
      row_of(MetadataType::CustomObject, "Invoice__c"),
  };
  custom_suffix_rules(rows);
  standard_profile_rule(rows);
  packaged_object_rule(rows);
  EXPECT_TRUE(rows[0].deployable);
  metadata_file_path_rule(rows, false);
  EXPECT_FALSE(rows[0].deployable);
  EXPECT_EQ(rows[0].block_reason,
            "This component cannot be deployed from this operating system: its metadata file "
            "path 'objects/Invoice__c/fields/Total\x01__c.field-meta.xml' is not a safe path "
            "here.");
  // The object row itself has a safe path and stays deployable.
  EXPECT_TRUE(rows[1].deployable);
}

} // namespace
} // namespace quillmark::comparison
