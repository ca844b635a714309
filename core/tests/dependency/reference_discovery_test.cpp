// Which rows of a comparison need which others: Tooling dependencies, name rules, layouts,
// lookups, documents, and the warnings for references that lead to no row.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dependency/reference_discovery.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using testing::document;
using testing::key;

// Builds a deployable comparison row whose snapshot key is type and name and whose metadata is
// text, which is empty by default.
ComparisonRow row(std::string_view type, std::string_view name, ChangeKind change,
                  std::string text = {}) {
  return ComparisonRow{.snapshot = {.key = key(type, name), .metadata = std::move(text)},
                       .deployable = true,
                       .change = change};
}

// A CustomField row whose metadata is a CustomField document wrapped around body.
ComparisonRow field(std::string_view name, ChangeKind change, std::string_view body = {}) {
  return row("CustomField", name, change, document("CustomField", body));
}

std::string layout_with(std::string_view body) {
  return document("Layout", body);
}

// Runs discovery without Tooling results and returns only the dependency graph. When the caller
// passes no warnings pointer, the warnings go to a local list that is then discarded.
domain::DependencyGraph discover(const std::vector<ComparisonRow>& rows,
                                 const std::set<std::string>& missing_objects = {},
                                 domain::DependencyWarnings* warnings = nullptr) {
  domain::DependencyWarnings ignored;
  return discover_document_references(rows, nullptr, missing_objects,
                                      warnings != nullptr ? *warnings : ignored)
      .dependencies;
}

// Invoicing's Tooling entry names a new row, an updated row, a key with no row, and itself; only
// the new row Helper is kept. The entry for NoRow, which has no row of its own, is dropped
// entirely. Unresolved entries pass through as given, and without Tooling results the unresolved
// map is empty.
TEST(ReferenceDiscovery, LinksToolingDependenciesToNewRowsAndKeepsTheirUnresolvedEntries) {
  const std::vector<ComparisonRow> rows = {
      row("ApexClass", "Invoicing", ChangeKind::UPDATE),
      row("ApexClass", "Helper", ChangeKind::ADD),
      row("ApexClass", "Existing", ChangeKind::UPDATE),
  };
  const domain::DependencyDiscovery::Found found{
      .warnings = {},
      .dependencies = {{key("ApexClass", "Invoicing"),
                        {key("ApexClass", "Helper"), key("ApexClass", "Existing"),
                         key("ApexClass", "Absent"), key("ApexClass", "Invoicing")}},
                       {key("ApexClass", "NoRow"), {key("ApexClass", "Helper")}}},
      .unresolved = {{key("ApexClass", "Invoicing"), {{"ApexClass Gone", "not found"}}}},
  };
  domain::DependencyWarnings warnings;
  const DiscoveredReferences discovered = discover_document_references(rows, &found, {}, warnings);
  EXPECT_EQ(discovered.dependencies, (domain::DependencyGraph{{key("ApexClass", "Invoicing"),
                                                               {key("ApexClass", "Helper")}}}));
  EXPECT_EQ(discovered.unresolved, found.unresolved);
  EXPECT_TRUE(discover_document_references(rows, nullptr, {}, warnings).unresolved.empty());
}

TEST(ReferenceDiscovery, NameRulesLinkNewFieldsAndObjectChildrenToNewObjects) {
  struct Case {
    std::string label;
    std::vector<ComparisonRow> rows;
    std::set<std::string> missing_objects;
    domain::DependencyGraph expected;
  };
  const ComparisonRow new_object = row("CustomObject", "Obj__c", ChangeKind::ADD);
  const ComparisonRow field_a = field("Obj__c.A__c", ChangeKind::ADD);
  const ComparisonRow field_b = field("Obj__c.B__c", ChangeKind::ADD);
  const ComparisonRow list_view = row("ListView", "Obj__c.All", ChangeKind::ADD);
  // A new field depends on its new object only when that object is listed as missing from the
  // target. A list view of a new object depends on the object and on every new field of it, even
  // with no missing objects listed. A list view of an updated object, or of the standard Account,
  // gets no edge.
  const std::vector<Case> cases = {
      {"a new field of an object the target lacks",
       {new_object, field_a},
       {"Obj__c"},
       {{field_a.key(), {new_object.key()}}}},
      {"a new field of an object the target has", {new_object, field_a}, {"Other__c"}, {}},
      {"a list view of a new object needs it and its new fields",
       {new_object, field_a, field_b, list_view},
       {},
       {{list_view.key(), {new_object.key(), field_a.key(), field_b.key()}}}},
      {"a list view of an existing object",
       {row("CustomObject", "Obj__c", ChangeKind::UPDATE), field_a, list_view},
       {},
       {}},
      {"a list view of a standard object",
       {row("ListView", "Account.All", ChangeKind::ADD)},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(discover(c.rows, c.missing_objects), c.expected);
  }
}

TEST(ReferenceDiscovery, LayoutsNeedTheNewCustomFieldsTheyPlace) {
  // Of the placed fields, Name is standard and ns__Managed__c is namespaced, so neither links,
  // even though ns__Managed__c has a new row. The related list reaches Contact.Parent__c through
  // its name and Contact.Rank__c through a column; the sortField repeats Rank__c.
  const std::string account_layout =
      layout_with("<layoutSections><layoutColumns><layoutItems><field>Name</field></layoutItems>"
                  "<layoutItems><field>Score__c</field></layoutItems>"
                  "<layoutItems><field>ns__Managed__c</field></layoutItems></layoutColumns>"
                  "</layoutSections><relatedLists><relatedList>Contact.Parent__c</relatedList>"
                  "<fields>Name</fields><fields>Rank__c</fields><sortField>Rank__c</sortField>"
                  "</relatedLists>");
  const std::vector<ComparisonRow> fields = {
      field("Account.Score__c", ChangeKind::ADD), field("Account.ns__Managed__c", ChangeKind::ADD),
      field("Contact.Parent__c", ChangeKind::ADD), field("Contact.Rank__c", ChangeKind::ADD)};
  // Each case gets the four field rows plus its own layout row.
  const auto with_fields = [&](ComparisonRow layout_row) {
    std::vector<ComparisonRow> rows = fields;
    rows.push_back(std::move(layout_row));
    return rows;
  };
  const auto field_key = [](std::string_view name) { return key("CustomField", name); };
  struct Case {
    std::string label;
    ComparisonRow layout_row;
    std::set<metadata_types::ComponentKey> expected;
  };
  // Item rows are named Layout::kind:value. The whole layout links its three local custom fields,
  // while a related list item links only that list's lookup field and column.
  const std::vector<Case> cases = {
      {"whole layout",
       row("Layout", "Account-Account Layout", ChangeKind::UPDATE, account_layout),
       {field_key("Account.Score__c"), field_key("Contact.Parent__c"),
        field_key("Contact.Rank__c")}},
      // The item names its field; the document is not read.
      {"field item",
       row("Layout", "Account-Account Layout::field:Score__c", ChangeKind::ADD),
       {field_key("Account.Score__c")}},
      {"related list item",
       row("Layout", "Account-Account Layout::relatedList:Contact.Parent__c", ChangeKind::ADD,
           account_layout),
       {field_key("Contact.Parent__c"), field_key("Contact.Rank__c")}},
      {"layout name without an object",
       row("Layout", "Layout1", ChangeKind::ADD, account_layout),
       {}},
      {"unreadable layout", row("Layout", "Account-Broken", ChangeKind::ADD, "<Layout"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    domain::DependencyWarnings warnings;
    // A layout name with no object part, or an unreadable document, gets no entry and adds no
    // warning.
    const domain::DependencyGraph graph = discover(with_fields(c.layout_row), {}, &warnings);
    // A layout with no edges has no key in the graph, so a missing entry is compared as an empty
    // set.
    const auto found = graph.find(c.layout_row.key());
    EXPECT_EQ(found == graph.end() ? std::set<metadata_types::ComponentKey>{} : found->second,
              c.expected);
    // The streamed message is only evaluated when the expectation fails, so front() is reached
    // only when at least one warning exists; every case, the unreadable layout included, expects
    // none.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
}

// Self__c refers to its own object, so it needs only the object and not its sibling new field.
// Ref__c, on another object, refers to the new Obj__c and needs the object plus every new field of
// it, Self__c included, even though Ref__c itself is only an update. Obj__c.Other__c references
// nothing and has no entry.
TEST(ReferenceDiscovery, LookupsToANewObjectNeedItsNewFieldsExceptFromTheObjectItself) {
  const std::vector<ComparisonRow> rows = {
      row("CustomObject", "Obj__c", ChangeKind::ADD),
      field("Obj__c.Self__c", ChangeKind::ADD, "<referenceTo>Obj__c</referenceTo>"),
      field("Obj__c.Other__c", ChangeKind::ADD),
      field("Other__c.Ref__c", ChangeKind::UPDATE, "<referenceTo>Obj__c</referenceTo>"),
  };
  EXPECT_EQ(discover(rows),
            (domain::DependencyGraph{
                {key("CustomField", "Obj__c.Self__c"), {key("CustomObject", "Obj__c")}},
                {key("CustomField", "Other__c.Ref__c"),
                 {key("CustomObject", "Obj__c"), key("CustomField", "Obj__c.Other__c"),
                  key("CustomField", "Obj__c.Self__c")}},
            }));
}

// A summarized field names one specific field, so Total__c links to Line__c.Amount__c even though
// that row is only an update. The lookup from Line__c.Invoice__c to the updated object Invoice__c
// adds no edge, because the object is not new.
TEST(ReferenceDiscovery, DocumentReferencesAlsoNeedChangedComponentsTheTargetHas) {
  const std::vector<ComparisonRow> rows = {
      field("Invoice__c.Total__c", ChangeKind::UPDATE,
            "<summarizedField>Line__c.Amount__c</summarizedField>"),
      field("Line__c.Amount__c", ChangeKind::UPDATE),
      field("Line__c.Invoice__c", ChangeKind::UPDATE, "<referenceTo>Invoice__c</referenceTo>"),
      row("CustomObject", "Invoice__c", ChangeKind::UPDATE),
  };
  EXPECT_EQ(discover(rows), (domain::DependencyGraph{{key("CustomField", "Invoice__c.Total__c"),
                                                      {key("CustomField", "Line__c.Amount__c")}}}));
}

TEST(ReferenceDiscovery, WarnsOncePerChangedRowAboutReferencesWithoutARow) {
  // Twelve filter fields, A through L on Other__c, none of them with a row, so the list exceeds
  // the ten names a warning shows.
  std::string filters;
  for (char letter = 'A'; letter <= 'L'; ++letter) {
    filters += fmt::format("<filterItems><field>Other__c.{}__c</field></filterItems>", letter);
  }
  // Same__c is unchanged, so its unmatched reference is not reported, and the namespaced filter
  // field is not listed among the unmatched references. Parent__c.Total__c is new, and its foreign
  // key names a field that has no row.
  const std::vector<ComparisonRow> rows = {
      field("Obj__c.Many__c", ChangeKind::UPDATE,
            "<lookupFilter>" + filters +
                "<filterItems><field>Other__c.ns__Managed__c</field></filterItems></lookupFilter>"),
      field("Obj__c.Same__c", ChangeKind::NO_CHANGE,
            "<summarizedField>Other__c.X__c</summarizedField>"),
      field("Parent__c.Total__c", ChangeKind::ADD,
            "<summaryForeignKey>Child__c.Parent__c</summaryForeignKey>"),
      row("ExpressionSetDefinitionVersion", "Pricing_V1", ChangeKind::ADD,
          document("ExpressionSetDefinitionVersion",
                   "<expressionSetDefinition>Bad-Name</expressionSetDefinition>")),
      row("PermissionSetGroup", "Sales", ChangeKind::ADD, "<PermissionSetGroup"),
  };
  domain::DependencyWarnings warnings;
  discover(rows, {}, &warnings);
  // The expected order puts the group's parse failure and the expression set name first, then the
  // no-row warnings for Many__c and Total__c. The list for Many__c stops after ten names in sorted
  // order and counts the other two as (and 2 more).
  EXPECT_EQ(warnings,
            (domain::DependencyWarnings{
                "Could not parse Permission Set Group 'Sales'; its dependencies were not followed.",
                "Expression Set Definition name 'Bad-Name' referenced by 'Pricing_V1' is not a "
                "valid member name; it was not followed.",
                "Custom Field 'Obj__c.Many__c' references components that have no row in this "
                "comparison and were not followed: CustomField Other__c.A__c, CustomField "
                "Other__c.B__c, CustomField Other__c.C__c, CustomField Other__c.D__c, CustomField "
                "Other__c.E__c, CustomField Other__c.F__c, CustomField Other__c.G__c, CustomField "
                "Other__c.H__c, CustomField Other__c.I__c, CustomField Other__c.J__c (and 2 more).",
                "Custom Field 'Parent__c.Total__c' references components that have no row in this "
                "comparison and were not followed: CustomField Child__c.Parent__c.",
            }));
}

// Both plain and muting permission sets of the group link when their rows are new; Old is an
// update and gets no edge.
TEST(ReferenceDiscovery, PermissionSetGroupsNeedTheirNewPermissionSets) {
  const std::vector<ComparisonRow> rows = {
      row("PermissionSetGroup", "Sales", ChangeKind::UPDATE,
          document("PermissionSetGroup", "<permissionSets>Reps</permissionSets>"
                                         "<mutingPermissionSets>Mute</mutingPermissionSets>"
                                         "<permissionSets>Old</permissionSets>")),
      row("PermissionSet", "Reps", ChangeKind::ADD),
      row("PermissionSet", "Mute", ChangeKind::ADD),
      row("PermissionSet", "Old", ChangeKind::UPDATE),
  };
  EXPECT_EQ(discover(rows), (domain::DependencyGraph{
                                {key("PermissionSetGroup", "Sales"),
                                 {key("PermissionSet", "Mute"), key("PermissionSet", "Reps")}}}));
}

} // namespace
} // namespace quillmark::dependency
