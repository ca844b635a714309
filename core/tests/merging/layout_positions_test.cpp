// Tests of the layout element index: sections with occurrence numbers, columns, named items,
// related lists and top-level elements with their byte ranges.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merging/layout_positions.h"

namespace quillmark::merging {
namespace {

// Checks the byte offsets that collect_layout_element_positions reports for one CR LF layout
// document carrying a byte-order mark. positions_of parses the text from byte 3, and at() searches
// that same view, so the expected and the reported offsets both count from the first byte after
// the mark. The fixture mixes repeated, empty and missing section labels; open, self-closing and
// empty columns; items with and without a name; a commented-out related list; and a section nested
// under summaryLayout. Together these pin down what the index records and what it skips.
const std::string kLayout =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\">\r\n"
    "    <layoutSections>\r\n"
    "        <style>TwoColumnsTopToBottom</style>\r\n"
    "        <label>Info &amp; More</label>\r\n"
    "        <layoutColumns>\r\n"
    "            <layoutItems><behavior>Edit</behavior><field>Name</field></layoutItems>\r\n"
    "            <layoutItems><field></field><customLink>Go</customLink></layoutItems>\r\n"
    "            <layoutItems><behavior>Readonly</behavior></layoutItems>\r\n"
    "        </layoutColumns>\r\n"
    "        <layoutColumns/>\r\n"
    "        <layoutColumns></layoutColumns>\r\n"
    "        <layoutItems><field>Outside__c</field></layoutItems>\r\n"
    "    </layoutSections>\r\n"
    "    <layoutSections><label>Info &amp; More</label></layoutSections>\r\n"
    "    <layoutSections><label></label></layoutSections>\r\n"
    "    <layoutSections></layoutSections>\r\n"
    "    <relatedLists><relatedList>Contacts</relatedList></relatedLists>\r\n"
    "    <relatedLists><fields>X</fields></relatedLists>\r\n"
    "    <!-- <relatedLists><relatedList>Ghost</relatedList></relatedLists> -->\r\n"
    "    <summaryLayout><layoutSections><label>Deep</label></layoutSections></summaryLayout>\r\n"
    "</Layout>\r\n";

LayoutPositions positions_of(const std::string& text) {
  // Dropping the three mark bytes keeps the parser's offsets in the same frame as at(), which
  // searches from the same point.
  auto document = documents::parse_layout_document(text.substr(3), "layout");
  EXPECT_TRUE(document.has_value());
  return collect_layout_element_positions(*document);
}

// Offsets of a piece of the text after the byte-order mark.
std::size_t at(std::string_view piece, std::size_t from = 0) {
  return std::string_view(kLayout).substr(3).find(piece, from);
}

TEST(LayoutPositionsTest, SectionsCountOccurrencesPerLabel) {
  const LayoutPositions positions = positions_of(kLayout);
  // Four, not five: the section nested under summaryLayout is not a child of the root and is not
  // counted.
  ASSERT_EQ(positions.sections.size(), 4u);
  std::vector<std::pair<std::string, std::size_t>> labels;
  for (const SectionPosition& section : positions.sections) {
    labels.emplace_back(section.label, section.occurrence);
  }
  // Occurrences count per decoded label. The two Info &amp; More sections are 0 and 1. A section
  // with an empty label and one with no label element both take the label "", so they are 0 and 1
  // of it.
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, std::size_t>>{
                        {"Info & More", 0}, {"Info & More", 1}, {"", 0}, {"", 1}}));
  const SectionPosition& first = positions.sections[0];
  EXPECT_EQ(first.start, at("<layoutSections>"));
  // 16 and 17 are the lengths of the opening and closing tags, so start_tag_end lands just past
  // the opening tag and end lands just past the closing one.
  EXPECT_EQ(first.start_tag_end, at("<layoutSections>") + 16);
  EXPECT_EQ(first.end, at("</layoutSections>") + 17);
  EXPECT_EQ(first.column_insert_at, at("<style>"));
  // Searching from first.end skips the first section's closing tag and finds the second section's.
  // That section has no columns, and its insert point is its own closing tag.
  EXPECT_EQ(positions.sections[1].column_insert_at, at("</layoutSections>", first.end));
}

TEST(LayoutPositionsTest, ColumnsAndNamedItems) {
  const LayoutPositions positions = positions_of(kLayout);
  const std::vector<ColumnPosition>& columns = positions.sections[0].columns;
  // The layoutItems written directly under the section is not a column, so only the three
  // layoutColumns count.
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_FALSE(columns[0].self_closing);
  EXPECT_EQ(columns[0].start_tag_end, at("<layoutColumns>") + 15);
  EXPECT_EQ(columns[0].first_item, at("<layoutItems>"));
  EXPECT_TRUE(columns[1].self_closing);
  EXPECT_EQ(columns[1].start_tag_end, columns[1].end);
  EXPECT_EQ(columns[1].first_item, std::nullopt);
  EXPECT_FALSE(columns[2].self_closing);
  EXPECT_EQ(columns[2].first_item, std::nullopt);
  const std::size_t name_item = at("<layoutItems><behavior>Edit");
  const std::size_t link_item = at("<layoutItems><field></field>");
  // Only items with a name are listed. The Readonly item has none and is dropped, and the Go item
  // is named by customLink with kind Other because its field is empty. Each end is the next item's
  // start less 14, which covers the CR LF and twelve spaces between items, so it falls just past
  // the item's closing tag.
  EXPECT_EQ(positions.items,
            (std::vector<ItemPosition>{
                {"Name", ItemKind::Field, name_item, link_item - 14},
                {"Go", ItemKind::Other, link_item, at("<layoutItems><behavior>Readonly") - 14}}));
}

TEST(LayoutPositionsTest, RelatedListsAndTopLevelElementsAreRootChildrenOnly) {
  const LayoutPositions positions = positions_of(kLayout);
  const std::size_t contacts = at("<relatedLists><relatedList>Contacts");
  // The relatedLists holding only fields has no list name, and the commented-out one is not
  // markup, so one entry remains. Its end is 15 bytes, the closing tag's length, past where that
  // tag starts.
  EXPECT_EQ(positions.related_list_entries,
            (std::vector<RelatedListPosition>{{"Contacts", contacts, at("</relatedLists>") + 15}}));
  std::vector<std::string> tags;
  for (const TopLevelElementPosition& element : positions.top_level_elements) {
    tags.push_back(element.tag);
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"layoutSections", "layoutSections", "layoutSections",
                                            "layoutSections", "relatedLists", "relatedLists",
                                            "summaryLayout"}));
  // The last root child ends 2 bytes before </Layout>, because the CR LF between them lies outside
  // every element.
  EXPECT_EQ(positions.top_level_elements.back().end, at("</Layout>") - 2);
}

} // namespace
} // namespace quillmark::merging
