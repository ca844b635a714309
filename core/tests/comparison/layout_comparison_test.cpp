// Page layouts compared element by element: the element rows, their order and their notes.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comparison/layout_comparison.h"
#include "domain/row_summary.h"

namespace quillmark::comparison {
namespace {

using domain::AttributeDifference;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::ComponentSnapshot;
using metadata_types::MetadataType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests describe_layout_differences, which turns source and target layout snapshots into
// comparison rows and notes. layout_document writes one section with one layoutColumns per entry,
// then the related lists as given. layout() gives each snapshot a path under layouts/ and the
// document as its metadata. A layout found only in the source becomes one whole row. A layout on
// both sides becomes element rows named "<layout>::field:<name>" or
// "<layout>::relatedList:<name>", but only for source elements that are new or that differ.
// Layouts whose name or either document cannot be used are left out, and each one gets a note.
std::string field_item(const std::string& field, const std::string& behavior = "") {
  return "<layoutItems>" + (behavior.empty() ? "" : "<behavior>" + behavior + "</behavior>") +
         "<field>" + field + "</field></layoutItems>";
}

// One section of one column per entry of `columns`, then the related lists as written.
std::string layout_document(const std::vector<std::string>& columns,
                            const std::string& related_lists = "") {
  // With no columns, the section holds only its label.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\">"
                     "<layoutSections><label>Information</label>";
  for (const std::string& column : columns) {
    text += "<layoutColumns>" + column + "</layoutColumns>";
  }
  return text + "</layoutSections>" + related_lists + "</Layout>\n";
}

ComponentSnapshot layout(std::string name, std::string document) {
  ComponentSnapshot snapshot{.key = {MetadataType::Layout, std::move(name)}};
  snapshot.path = "layouts/" + snapshot.key.name + ".layout-meta.xml";
  snapshot.metadata = std::move(document);
  return snapshot;
}

std::vector<std::string> names_of(const std::vector<ComparisonRow>& rows) {
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    names.push_back(row.name());
  }
  return names;
}

// The space and the hyphen stay as they are inside element row names, for example "Account-Account
// Layout::field:Name".
const std::string kName = "Account-Account Layout";

TEST(LayoutComparison, LayoutOnlyInTheSourceIsOneWholeRow) {
  // The document is never read here: a layout with no target counterpart becomes a single ADD row
  // that carries the snapshot unchanged.
  const ComponentSnapshot source = layout(kName, "not even parsed");
  // {&source, 1} passes the single snapshot as a one-element range, and the target side is empty.
  const LayoutDifferences result = describe_layout_differences({&source, 1}, {});
  ASSERT_EQ(result.rows.size(), 1U);
  const ComparisonRow& row = result.rows[0];
  EXPECT_EQ(row.snapshot, source);
  EXPECT_EQ(row.change, ChangeKind::ADD);
  EXPECT_EQ(row.scope, domain::DeployScope::FULL);
  EXPECT_TRUE(row.deployable);
  EXPECT_FALSE(row.block_reason || row.required_by || row.bundle_file_changes);
  EXPECT_FALSE(row.body_changed || row.definition_changed || row.edited);
  EXPECT_THAT(result.notes, IsEmpty());
}

TEST(LayoutComparison, FieldItems) {
  // The source's second column lists Fax twice and adds a customLink item. The target has Website
  // instead of Fax, and Name is "Edit" instead of "Required".
  const std::vector<ComponentSnapshot> source = {layout(
      kName,
      layout_document({field_item("Name", "Required") + field_item("Phone"),
                       field_item("Rating__c", "Edit") + field_item("Fax") + field_item("Fax") +
                           "<layoutItems><customLink>Map</customLink>"
                           "</layoutItems>"}))};
  const std::vector<ComponentSnapshot> target = {
      layout(kName, layout_document({field_item("Name", "Edit") + field_item("Phone"),
                                     field_item("Rating__c", "Edit") + field_item("Website")}))};
  const LayoutDifferences result = describe_layout_differences(source, target);
  // Rows follow field name order. Equal items (Phone, and Rating__c with the same behavior) give
  // no row, and neither does the customLink item.
  EXPECT_THAT(result.notes, IsEmpty());
  // Fax twice gives two rows next to each other; Website, only in the target, gives none.
  EXPECT_THAT(names_of(result.rows),
              ElementsAre(kName + "::field:Fax", kName + "::field:Fax", kName + "::field:Name"));
  // A field only in the source is ADD with no attribute differences. Both Fax rows compare equal,
  // snapshot included.
  EXPECT_EQ(result.rows[0].change, ChangeKind::ADD);
  EXPECT_THAT(result.rows[0].attribute_differences, IsEmpty());
  EXPECT_EQ(result.rows[0], result.rows[1]);
  const ComparisonRow& name = result.rows[2];
  EXPECT_EQ(name.change, ChangeKind::UPDATE);
  EXPECT_THAT(name.attribute_differences,
              ElementsAre(AttributeDifference{"Behavior", "Required", "Edit"}));
  EXPECT_EQ(domain::row_status_with_requirement(name), "Behavior: Required -> Edit");
  // An element row carries its layout's document, under its own key.
  EXPECT_EQ(name.snapshot.metadata, source[0].metadata);
  EXPECT_EQ(name.snapshot.path, source[0].path);
  EXPECT_TRUE(name.deployable);
  EXPECT_EQ(name.scope, domain::DeployScope::FULL);
}

TEST(LayoutComparison, RelatedLists) {
  const auto list = [](const std::string& name, const std::string& body) {
    return "<relatedLists>" + body + "<relatedList>" + name + "</relatedList></relatedLists>";
  };
  // Cases has the same columns in another order. Contacts differs in sortOrder. Notes is equal.
  // Tasks differs in buttons. Events is only in the source, and Orders only in the target.
  const std::string source_lists =
      list("Cases", "<fields>CASE.SUBJECT</fields><fields>CASE.STATUS</fields>") +
      list("Contacts", "<fields>FULL_NAME</fields><sortField>FULL_NAME</sortField>"
                       "<sortOrder>Asc</sortOrder>") +
      list("Notes", "") +
      list("Tasks", "<customButtons>A</customButtons><customButtons>B</customButtons>"
                    "<excludeButtons>C</excludeButtons>") +
      list("Events", "");
  const std::string target_lists =
      list("Cases", "<fields>CASE.STATUS</fields><fields>CASE.SUBJECT</fields>") +
      list("Contacts", "<fields>FULL_NAME</fields><sortField>FULL_NAME</sortField>"
                       "<sortOrder>Desc</sortOrder>") +
      list("Notes", "") + list("Tasks", "<customButtons>A</customButtons>") + list("Orders", "");
  const std::vector<ComponentSnapshot> source = {
      layout(kName, layout_document({field_item("Name")}, source_lists))};
  const std::vector<ComponentSnapshot> target = {
      layout(kName, layout_document({field_item("Name")}, target_lists))};
  const LayoutDifferences result = describe_layout_differences(source, target);
  // Rows sort by list name. Equal Notes and target-only Orders give no row.
  EXPECT_THAT(names_of(result.rows),
              ElementsAre(kName + "::relatedList:Cases", kName + "::relatedList:Contacts",
                          kName + "::relatedList:Events", kName + "::relatedList:Tasks"));
  // Columns are joined with ", " in document order, so a reordered pair alone counts as a
  // difference.
  EXPECT_THAT(result.rows[0].attribute_differences,
              ElementsAre(AttributeDifference{"Columns", "CASE.SUBJECT, CASE.STATUS",
                                              "CASE.STATUS, CASE.SUBJECT"}));
  EXPECT_THAT(result.rows[1].attribute_differences,
              ElementsAre(AttributeDifference{"Sort order", "Asc", "Desc"}));
  EXPECT_EQ(result.rows[2].change, ChangeKind::ADD);
  EXPECT_THAT(
      result.rows[3].attribute_differences,
      ElementsAre(AttributeDifference{"Buttons", "custom: A, B; excluded: C", "custom: A"}));
}

TEST(LayoutComparison, RelatedListValuesPresentOnOneSideOnly) {
  const std::string source_lists =
      "<relatedLists><fields>FULL_NAME</fields><relatedList>Contacts</relatedList>"
      "<sortField>FULL_NAME</sortField><excludeButtons>New</excludeButtons></relatedLists>";
  const std::string target_lists =
      "<relatedLists><relatedList>Contacts</relatedList><sortOrder>Asc</sortOrder>"
      "</relatedLists>";
  const std::vector<ComponentSnapshot> source = {layout(kName, layout_document({}, source_lists))};
  const std::vector<ComponentSnapshot> target = {layout(kName, layout_document({}, target_lists))};
  const LayoutDifferences result = describe_layout_differences(source, target);
  ASSERT_EQ(result.rows.size(), 1U);
  // Attributes come in the fixed order Columns, Sort field, Sort order, Buttons, not in XML order.
  // A value present on one side only has nullopt on the other.
  EXPECT_THAT(result.rows[0].attribute_differences,
              ElementsAre(AttributeDifference{"Columns", "FULL_NAME", std::nullopt},
                          AttributeDifference{"Sort field", "FULL_NAME", std::nullopt},
                          AttributeDifference{"Sort order", std::nullopt, "Asc"},
                          AttributeDifference{"Buttons", "excluded: New", std::nullopt}));
}

TEST(LayoutComparison, FieldRowsPrecedeRelatedListRowsAndLayoutsGoByName) {
  const std::string lists = "<relatedLists><relatedList>Cases</relatedList></relatedLists>";
  // A-Layout is listed second in the source but sorts first. B-Layout's target is empty, so both
  // its elements are ADD.
  const std::vector<ComponentSnapshot> source = {
      layout("B-Layout", layout_document({field_item("Zeta")}, lists)),
      layout("A-Layout", "only in the source"),
  };
  const std::vector<ComponentSnapshot> target = {layout("B-Layout", layout_document({}))};
  const LayoutDifferences result = describe_layout_differences(source, target);
  // Within one layout, field rows come before related-list rows.
  EXPECT_THAT(names_of(result.rows),
              ElementsAre("A-Layout", "B-Layout::field:Zeta", "B-Layout::relatedList:Cases"));
}

TEST(LayoutComparison, LayoutsLeftOutWithANote) {
  const std::string valid = layout_document({field_item("Name")});
  // A::B is left out for its "::". B-Layout's source "<Layout>" fails to parse. C-Layout's target,
  // which has a DOCTYPE, also counts as unparseable, so a bad document on either side excludes the
  // layout.
  const std::vector<ComponentSnapshot> source = {
      layout("C-Layout", valid),
      layout("A::B", valid),
      layout("B-Layout", "<Layout>"),
      layout("D-Layout", valid),
  };
  // D-Layout appears twice in the target. The later, empty layout is the counterpart, so Name
  // comes out as an ADD element row.
  const std::vector<ComponentSnapshot> target = {
      layout("B-Layout", valid),
      layout("C-Layout", "<!DOCTYPE x><Layout/>"),
      layout("D-Layout", "unused: a later duplicate replaces it"),
      layout("D-Layout", layout_document({})),
  };
  const LayoutDifferences result = describe_layout_differences(source, target);
  EXPECT_THAT(names_of(result.rows), ElementsAre("D-Layout::field:Name"));
  // The notes follow layout-name order here (A::B, B-Layout, C-Layout), not source order.
  EXPECT_THAT(
      result.notes,
      ElementsAre("Layout 'A::B' was excluded from the comparison: its name contains '::', which "
                  "the plugin uses to address layout elements.",
                  "Layout 'B-Layout' was excluded from the comparison: its metadata could not be "
                  "parsed.",
                  "Layout 'C-Layout' was excluded from the comparison: its metadata could not be "
                  "parsed."));
}

TEST(LayoutComparison, RelatedListWithoutANameGivesNoRow) {
  // An element row must name its element: a row named "<layout>::relatedList:" would be read
  // back as the whole layout.
  const std::string unnamed = "<relatedLists><relatedList></relatedList>"
                              "<fields>FULL_NAME</fields></relatedLists>";
  const std::vector<ComponentSnapshot> source = {layout(kName, layout_document({}, unnamed))};
  const std::vector<ComponentSnapshot> target = {layout(kName, layout_document({}))};
  // The unnamed list is dropped without a note as well, even though its columns differ from the
  // target.
  const LayoutDifferences result = describe_layout_differences(source, target);
  EXPECT_THAT(result.rows, IsEmpty());
  EXPECT_THAT(result.notes, IsEmpty());
}

TEST(LayoutComparison, ButtonsText) {
  documents::LayoutRelatedList list;
  // With both button lists empty there is no text (nullopt). Otherwise "custom: " and "excluded: "
  // parts are joined with "; ", and each part lists its names with ", ".
  EXPECT_EQ(related_list_buttons_text(list), std::nullopt);
  list.custom_buttons = {"A", "B"};
  EXPECT_EQ(related_list_buttons_text(list), "custom: A, B");
  list.exclude_buttons = {"C"};
  EXPECT_EQ(related_list_buttons_text(list), "custom: A, B; excluded: C");
  list.custom_buttons.clear();
  EXPECT_EQ(related_list_buttons_text(list), "excluded: C");
}

} // namespace
} // namespace quillmark::comparison
