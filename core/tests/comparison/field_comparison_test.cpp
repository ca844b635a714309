// Rows of one compared type: compared field kinds, bodies, bundle files, whole documents,
// standard fields and fields of objects the target lacks.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comparison/field_comparison.h"
#include "domain/row_summary.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::comparison {
namespace {

using domain::AttributeDifference;
using domain::BundleFileChanges;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::ComponentSnapshot;
using domain::DeployScope;
using domain::FieldValue;
using metadata_types::MetadataType;
using metadata_types::type_descriptor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests compare_component_values and compare_field_components for one metadata type at a time.
// field() sets a custom field's values by position, and standard_field() sets a document together
// with a decoy value. field_comparison_compare passes the type's descriptor and a set of object
// names. The cases cover per-field value differences, row order and duplicate keys, fields blocked
// by the object set, standard fields compared only on their tracking flags, bodies and documents
// with their line-ending rules, and bundle file counts. kMissing fills a position that holds no
// attribute.
const FieldValue kMissing = domain::MissingAttribute{};

FieldValue text(std::string value) {
  return domain::TextAttribute{std::move(value)};
}
// number(std::nullopt) is a number attribute with no value. The cases show that it compares equal
// to kMissing.
FieldValue number(std::optional<std::int64_t> value) {
  return domain::NumberAttribute{value};
}

ComponentSnapshot snapshot(MetadataType type, std::string name) {
  return ComponentSnapshot{.key = {type, std::move(name)}};
}

// Values are positional. Index i lines up with the i-th compared field of the CustomField
// descriptor, which the cases label 0 "Type", 1 "Formula", 2 "Default Value", 4 "Length", 5
// "Precision" and 7 "Label".
ComponentSnapshot field(std::string name, std::vector<FieldValue> values) {
  ComponentSnapshot component = snapshot(MetadataType::CustomField, std::move(name));
  component.values = std::move(values);
  return component;
}

// fmt writes a bool as "true" or "false". The document puts trackFeedHistory first, so the
// arguments go in the order feed, then history.
std::string field_document(bool track_history, bool track_feed_history) {
  return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                     "    <fullName>Industry</fullName>\n"
                     "    <trackFeedHistory>{}</trackFeedHistory>\n"
                     "    <trackHistory>{}</trackHistory>\n"
                     "</CustomField>\n",
                     track_feed_history, track_history);
}

// Account.Industry is the standard field in these tests. Its decoy "Picklist" value would differ
// if values were compared, so it proves that only the document's tracking flags count.
ComponentSnapshot standard_field(std::string document) {
  ComponentSnapshot component = snapshot(MetadataType::CustomField, "Account.Industry");
  component.metadata = std::move(document);
  // Values the standard comparison must not look at.
  component.values = {text("Picklist")};
  return component;
}

// target_objects defaults to an empty set for tests that do not exercise blocking.
std::vector<ComparisonRow>
field_comparison_compare(MetadataType type, std::vector<ComponentSnapshot> source,
                         const std::vector<ComponentSnapshot>& target,
                         const std::set<std::string>& target_objects = {}) {
  return compare_field_components(type_descriptor(type), std::move(source), target, target_objects);
}

// Runs one source snapshot through the comparison and checks that exactly one row comes back.
ComparisonRow compare_one(MetadataType type, ComponentSnapshot source,
                          const std::vector<ComponentSnapshot>& target) {
  std::vector<ComparisonRow> rows = field_comparison_compare(type, {std::move(source)}, target);
  EXPECT_EQ(rows.size(), 1U);
  return rows.front();
}

TEST(CompareComponentValues, PerComparedFieldKind) {
  struct Case {
    const char* name;
    std::vector<FieldValue> source;
    std::vector<FieldValue> target;
    std::vector<AttributeDifference> expected;
  };
  // Each expected difference is {label, source text, target text}, and nullopt marks a side
  // without a value. Comparison is exact, so "Total" differs from "total" and "Text " from "Text".
  // A shorter value vector counts as missing in its later positions. Numbers render as decimal
  // text, so number(-18) gives "-18".
  const std::vector<Case> cases = {
      {"text equal", {text("Text")}, {text("Text")}, {}},
      {"text letter case",
       {text("Text"), {}, {}, {}, {}, {}, {}, text("Total")},
       {text("Text"), {}, {}, {}, {}, {}, {}, text("total")},
       {{"Label", "Total", "total"}}},
      {"text only in source", {kMissing, text("A + B")}, {}, {{"Formula", "A + B", std::nullopt}}},
      {"text only in target",
       {},
       {kMissing, kMissing, text("0")},
       {{"Default Value", std::nullopt, "0"}}},
      {"text not trimmed", {text("Text ")}, {text("Text")}, {{"Type", "Text ", "Text"}}},
      {"number only in source",
       {kMissing, kMissing, kMissing, kMissing, number(255)},
       {},
       {{"Length", "255", std::nullopt}}},
      {"number equal",
       {kMissing, kMissing, kMissing, kMissing, number(255)},
       {kMissing, kMissing, kMissing, kMissing, number(255)},
       {}},
      {"number differs",
       {kMissing, kMissing, kMissing, kMissing, kMissing, number(-18)},
       {kMissing, kMissing, kMissing, kMissing, kMissing, number(18)},
       {{"Precision", "-18", "18"}}},
      {"number without value is none",
       {kMissing, kMissing, kMissing, kMissing, kMissing, kMissing, number(std::nullopt)},
       {kMissing, kMissing, kMissing, kMissing, kMissing, kMissing, kMissing},
       {}},
      // A numeric field holding text, and a text field holding a number, count as absent.
      {"wrong forms", {number(3), kMissing, kMissing, kMissing, text("80")}, {}, {}},
      {"several in descriptor order",
       {text("Number"), kMissing, kMissing, kMissing, number(10), kMissing, kMissing, text("A")},
       {text("Text"), kMissing, kMissing, kMissing, number(12), kMissing, kMissing, text("A")},
       {{"Type", "Number", "Text"}, {"Length", "10", "12"}}},
  };
  // Every case runs against the same CustomField descriptor, so the labels and their order come
  // from it. In "several in descriptor order", Type is reported before Length, and the equal Label
  // gives no entry.
  const auto& descriptor = type_descriptor(MetadataType::CustomField);
  for (const Case& c : cases) {
    EXPECT_EQ(compare_component_values(descriptor, c.source, c.target), c.expected) << c.name;
  }
}

// Rows sort by name in byte order, with capitals first: "A" < "B" < "Ba" < "b". The two "B"
// snapshots keep their input order (first, then second). "A" has a target counterpart and gives
// NO_CHANGE. "B" has none and gives ADD. "Z", found only in the target, gives no row. Every row is
// deployable, unblocked, FULL and not edited.
TEST(CompareFieldComponents, RowsInNameOrderOnePerSourceSnapshot) {
  std::vector<ComponentSnapshot> source = {
      snapshot(MetadataType::ApexClass, "b"), snapshot(MetadataType::ApexClass, "B"),
      snapshot(MetadataType::ApexClass, "Ba"), snapshot(MetadataType::ApexClass, "A")};
  source[1].path = "first";
  source.push_back(snapshot(MetadataType::ApexClass, "B"));
  source.back().path = "second";
  const std::vector<ComponentSnapshot> target = {snapshot(MetadataType::ApexClass, "Z"),
                                                 snapshot(MetadataType::ApexClass, "A")};
  const std::vector<ComparisonRow> rows =
      field_comparison_compare(MetadataType::ApexClass, source, target);
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    names.push_back(row.name() +
                    (row.snapshot.path.empty() ? "" : "/" + row.snapshot.path.string()));
    EXPECT_TRUE(row.deployable);
    EXPECT_FALSE(row.block_reason || row.required_by || row.edited);
    EXPECT_EQ(row.scope, DeployScope::FULL);
  }
  EXPECT_THAT(names, ElementsAre("A", "B/first", "B/second", "Ba", "b"));
  EXPECT_EQ(rows[0].change, ChangeKind::NO_CHANGE);
  EXPECT_EQ(rows[1].change, ChangeKind::ADD);
}

TEST(CompareFieldComponents, LaterTargetDuplicateIsTheCounterpart) {
  ComponentSnapshot source = field("Invoice__c.Total__c", {text("Number")});
  std::vector<ComponentSnapshot> target = {field("Invoice__c.Total__c", {text("Number")}),
                                           field("Invoice__c.Total__c", {text("Text")})};
  // With the target order Number then Text, the later "Text" snapshot is the counterpart, so the
  // result is UPDATE. After the swap the later one is "Number", which gives NO_CHANGE.
  EXPECT_EQ(compare_one(MetadataType::CustomField, source, target).change, ChangeKind::UPDATE);
  std::swap(target[0], target[1]);
  EXPECT_EQ(compare_one(MetadataType::CustomField, source, target).change, ChangeKind::NO_CHANGE);
}

TEST(CompareFieldComponents, FieldOfAnObjectTheTargetLacksIsBlocked) {
  const std::vector<ComponentSnapshot> source = {field("Invoice__c.Total__c", {text("Number")}),
                                                 field("Account.Rating__c", {text("Text")})};
  const std::vector<ComponentSnapshot> target = {field("Invoice__c.Total__c", {text("Text")}),
                                                 field("Account.Rating__c", {text("Number")})};
  // With the object set {"Invoice__c", "Contact"}, the Invoice__c field comes back blocked, while
  // Account.Rating__c is compared as usual. Rows are still in name order.
  const std::vector<ComparisonRow> rows = field_comparison_compare(
      MetadataType::CustomField, source, target, {"Invoice__c", "Contact"});
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].name(), "Account.Rating__c");
  EXPECT_EQ(rows[0].change, ChangeKind::UPDATE);
  EXPECT_TRUE(rows[0].deployable);
  // Even though the target holds a snapshot with this key.
  EXPECT_EQ(rows[1].name(), "Invoice__c.Total__c");
  // A blocked row is ADD with no attribute differences, whatever its target snapshot holds.
  EXPECT_EQ(rows[1].change, ChangeKind::ADD);
  EXPECT_FALSE(rows[1].deployable);
  EXPECT_EQ(rows[1].block_reason, "Target object is missing");
  EXPECT_THAT(rows[1].attribute_differences, IsEmpty());
  // Only the custom field type looks at objects: for other types the whole name is the object.
  EXPECT_EQ(
      component_object_name(type_descriptor(MetadataType::CustomField), "Invoice__c.Total__c"),
      "Invoice__c");
  EXPECT_EQ(component_object_name(type_descriptor(MetadataType::CustomField), "Invoice__c"),
            "Invoice__c");
  EXPECT_EQ(component_object_name(type_descriptor(MetadataType::CustomObject), "A.B"), "A.B");
}

// A standard field always gets the TRACKING_ONLY scope and stays deployable. It differs only in
// Track History and Track Feed History, listed in that order even though the document writes the
// feed flag first. The target is (history true, feed false). The unreadable "<CustomField>" reads
// both flags as false, so only Track History differs.
TEST(CompareFieldComponents, StandardFieldsCompareOnlyTracking) {
  const std::vector<ComponentSnapshot> target = {standard_field(field_document(true, false))};
  struct Case {
    const char* name;
    std::string source_document;
    ChangeKind change;
    std::vector<AttributeDifference> differences;
  };
  const Case cases[] = {
      {"same tracking", field_document(true, false), ChangeKind::NO_CHANGE, {}},
      {"feed history differs",
       field_document(true, true),
       ChangeKind::UPDATE,
       {{"Track Feed History", "true", "false"}}},
      {"both differ",
       field_document(false, true),
       ChangeKind::UPDATE,
       {{"Track History", "false", "true"}, {"Track Feed History", "true", "false"}}},
      {"unreadable counts as false",
       "<CustomField>",
       ChangeKind::UPDATE,
       {{"Track History", "false", "true"}}},
  };
  for (const Case& c : cases) {
    const ComparisonRow row =
        compare_one(MetadataType::CustomField, standard_field(c.source_document), target);
    EXPECT_EQ(row.scope, DeployScope::TRACKING_ONLY) << c.name;
    EXPECT_TRUE(row.deployable) << c.name;
    EXPECT_EQ(row.change, c.change) << c.name;
    EXPECT_EQ(row.attribute_differences, c.differences) << c.name;
  }
  // The target lacks it: a standard field is never created.
  const ComparisonRow missing =
      compare_one(MetadataType::CustomField, standard_field(field_document(true, true)), {});
  EXPECT_EQ(missing.change, ChangeKind::NO_CHANGE);
  EXPECT_EQ(missing.scope, DeployScope::TRACKING_ONLY);
  EXPECT_TRUE(missing.deployable);
  // A local custom field is compared by its values.
  const ComparisonRow custom =
      compare_one(MetadataType::CustomField, field("Account.Rating__c", {}), {});
  EXPECT_EQ(custom.change, ChangeKind::ADD);
  EXPECT_EQ(custom.scope, DeployScope::FULL);
}

TEST(CompareFieldComponents, BodiesAndDocuments) {
  ComponentSnapshot apex = snapshot(MetadataType::ApexClass, "Invoice");
  apex.body = domain::SourceBody{"classes/Invoice.cls", "class Invoice {}"};
  ComponentSnapshot apex_target = apex;
  apex_target.body->relative_path = "elsewhere/Invoice.cls";
  apex_target.metadata = "<ApexClass>other</ApexClass>";
  // Paths and, for a type compared by fields, the document do not count.
  EXPECT_EQ(compare_one(MetadataType::ApexClass, apex, {apex_target}).change,
            ChangeKind::NO_CHANGE);
  apex_target.body->text = "class Invoice { }";
  // The text differs only by a space inside the braces, and that gives UPDATE with body_changed
  // set and definition_changed not set, so the status reads "Body".
  const ComparisonRow changed = compare_one(MetadataType::ApexClass, apex, {apex_target});
  EXPECT_EQ(changed.change, ChangeKind::UPDATE);
  EXPECT_TRUE(changed.body_changed);
  EXPECT_FALSE(changed.definition_changed);
  EXPECT_EQ(domain::row_status_with_requirement(changed), "Body");
  apex_target.body.reset();
  // A target with no body at all also counts as a changed body.
  EXPECT_TRUE(compare_one(MetadataType::ApexClass, apex, {apex_target}).body_changed);

  // A Flow is compared by its document, so only CRLF-to-LF is forgiven here. The whole document
  // uses CRLF on one side and LF on the other, and the result is NO_CHANGE.
  ComponentSnapshot flow = snapshot(MetadataType::Flow, "Invoice_Flow");
  flow.metadata = "<Flow>\r\n  <status>Active</status>\r\n</Flow>\r\n";
  ComponentSnapshot flow_target = flow;
  flow_target.metadata = "<Flow>\n  <status>Active</status>\n</Flow>\n";
  EXPECT_EQ(compare_one(MetadataType::Flow, flow, {flow_target}).change, ChangeKind::NO_CHANGE);
  struct Case {
    const char* source;
    const char* target;
    bool changed;
  };
  // A CR-LF pair equals a lone LF, so "a\r\n\r\n" matches "a\n\n". A lone CR does not, and
  // "\r\r\n" keeps one extra CR. Trailing text, an empty document against a newline, and letter
  // case all count as changes.
  const Case documents[] = {
      {"a\r\nb", "a\nb", false},     {"a\r\nb", "a\r\nb", false}, {"a\rb", "a\nb", true},
      {"a\r\r\nb", "a\r\nb", true},  {"a\nb", "a\n", true},       {"ab\r\n", "a\r\n", true},
      {"a\r\n\r\n", "a\n\n", false}, {"", "\r\n", true},          {"x", "X", true},
  };
  for (const Case& c : documents) {
    flow.metadata = c.source;
    flow_target.metadata = c.target;
    const ComparisonRow row = compare_one(MetadataType::Flow, flow, {flow_target});
    EXPECT_EQ(row.definition_changed, c.changed) << c.source << " | " << c.target;
    EXPECT_EQ(row.change, c.changed ? ChangeKind::UPDATE : ChangeKind::NO_CHANGE);
  }
}

// Source files are a, b, c, d. Target files are b, c (with different text) and e. a and d are only
// in the source, so added = 2. e is only in the target, so removed = 1. c differs, so changed = 1.
// b is equal and is not counted.
TEST(CompareFieldComponents, BundleFileCounts) {
  ComponentSnapshot source = snapshot(MetadataType::LightningComponentBundle, "invoiceCard");
  source.bundle_files = {{"a.js", "1"}, {"b.html", "2"}, {"c.css", "3"}, {"d.js", "4"}};
  ComponentSnapshot target = source;
  target.bundle_files = {{"b.html", "2"}, {"c.css", "changed"}, {"e.xml", "5"}};
  const ComparisonRow row = compare_one(MetadataType::LightningComponentBundle, source, {target});
  EXPECT_EQ(row.bundle_file_changes, (BundleFileChanges{.added = 2, .removed = 1, .changed = 1}));
  EXPECT_EQ(row.change, ChangeKind::UPDATE);
  EXPECT_EQ(domain::row_status_with_requirement(row), "2 file(s) added, 1 removed, 1 changed");
  // Identical bundles give no counts at all (nullopt) rather than zeros, and the row is NO_CHANGE.
  EXPECT_EQ(compare_bundle_files(source, source), std::nullopt);
  EXPECT_EQ(compare_one(MetadataType::LightningComponentBundle, source, {source}).change,
            ChangeKind::NO_CHANGE);
}

} // namespace
} // namespace quillmark::comparison
