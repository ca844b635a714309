// Tests of the layout edit index: after every splice its positions are those a fresh read of the
// edited text gives, namespaces declared around the edit included, and a splice that breaks the
// text fails as a fresh read does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merging/layout_edit_index.h"

namespace quillmark::merging {
namespace {

// Shared input layout. A comment holds a section that must not be counted. A column holds a page
// item between two field items, and there is an empty self-closing column. Section B sits on one
// line, one section is self-closing, and a related list is followed by another root child. All
// lines end in CRLF.
const std::string kDefaultNamespaceLayout =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\">\r\n"
    "    <!-- <layoutSections><label>Ghost</label></layoutSections> -->\r\n"
    "    <layoutSections>\r\n"
    "        <label>A</label>\r\n"
    "        <layoutColumns>\r\n"
    "            <layoutItems><field>A1</field></layoutItems>\r\n"
    "            <layoutItems><page>P</page></layoutItems>\r\n"
    "            <layoutItems><field>A2</field></layoutItems>\r\n"
    "        </layoutColumns>\r\n"
    "        <layoutColumns/>\r\n"
    "        <style>TwoColumnsTopToBottom</style>\r\n"
    "    </layoutSections>\r\n"
    "    <layoutSections><label>B</label><style>OneColumn</style></layoutSections>\r\n"
    "    <layoutSections/>\r\n"
    "    <relatedLists><relatedList>R0</relatedList></relatedLists>\r\n"
    "    <showHighlightsPanel>true</showHighlightsPanel>\r\n"
    "</Layout>";

// The root binds the metadata namespace to a prefix only; section A makes it the default for
// what it holds, section B does not, so unprefixed elements count in A and nowhere else.
const std::string kPrefixedLayout =
    "<md:Layout xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
    "  <md:layoutSections xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
    "    <md:label>A</md:label>\n"
    "    <layoutColumns>\n"
    "      <layoutItems><field>A1</field></layoutItems>\n"
    "      <md:layoutItems><md:field>A2</md:field></md:layoutItems>\n"
    "    </layoutColumns>\n"
    "  </md:layoutSections>\n"
    "  <md:layoutSections><md:label>B</md:label><md:layoutColumns>"
    "<md:layoutItems><md:field>B1</md:field></md:layoutItems>"
    "<md:layoutItems><md:field>B2</md:field></md:layoutItems>"
    "</md:layoutColumns></md:layoutSections>\n"
    "</md:Layout>\n";

// Replaces `removed`, found right after `before`, with `inserted`.
struct Splice {
  // Context that must sit directly before `removed`. An empty value means the first occurrence of
  // `removed` itself.
  std::string before;
  // The text to cut out. It may be empty for a pure insertion.
  std::string removed;
  std::string inserted;
};

struct Case {
  std::string name;
  // Refers to one of the layout constants above, which outlive every case.
  const std::string& layout;
  std::vector<Splice> splices;
};

// Re-reads the index's current text from scratch and checks that all four position tables match
// that fresh read. `context` names the case and splice in any failure.
void expect_fresh_positions(const LayoutEditIndex& index, const std::string& context) {
  auto document = documents::parse_layout_document(index.text(), "layout");
  // An assertion inside this void helper only returns from the helper; the calling loop goes on.
  ASSERT_TRUE(document.has_value()) << context;
  const LayoutPositions fresh = collect_layout_element_positions(*document);
  const LayoutPositions& kept = index.positions();
  EXPECT_EQ(kept.sections, fresh.sections) << context;
  EXPECT_EQ(kept.items, fresh.items) << context;
  EXPECT_EQ(kept.related_list_entries, fresh.related_list_entries) << context;
  EXPECT_EQ(kept.top_level_elements, fresh.top_level_elements) << context;
}

TEST(LayoutEditIndexTest, SplicesKeepThePositionsOfAFreshRead) {
  // Inserted many times over, so the positions have to tell apart identical field items at
  // different offsets.
  const std::string item_n = "<layoutItems><field>N</field></layoutItems>";
  // Each case applies its splices in order, and every splice is checked against a fresh read. The
  // edits replace items, insert items at a column's head and after a neighbour, fill and add
  // columns, open sections, and add sections with repeated labels. They also replace and insert
  // related lists, and add unprefixed or prefixed elements whose namespace depends on declarations
  // around them.
  const std::vector<Case> cases = {
      {"items replaced, inserted first and after a neighbour",
       kDefaultNamespaceLayout,
       {{"", "<layoutItems><field>A2</field></layoutItems>",
         "<layoutItems><field>X</field>"
         "</layoutItems>"},
        {"<label>A</label>\r\n        <layoutColumns>", "", "\r\n\t" + item_n},
        {"<page>P</page></layoutItems>", "", "\n  " + item_n + item_n}}},
      {"the first item replaced by something else, then by nothing at all",
       kDefaultNamespaceLayout,
       {{"", "<layoutItems><field>A1</field></layoutItems>", "<!-- gone -->"},
        {"", "<layoutItems><page>P</page></layoutItems>", ""}}},
      {"columns filled and added, sections opened",
       kDefaultNamespaceLayout,
       {{"", "<layoutColumns/>", "<layoutColumns>\n  " + item_n + "\n</layoutColumns>"},
        {"<label>B</label>", "", "<layoutColumns>" + item_n + "</layoutColumns>"},
        {"", "<layoutSections/>",
         "<layoutSections>\n<layoutColumns>" + item_n + "</layoutColumns></layoutSections>"}}},
      {"new sections renumber the later ones of the same label",
       kDefaultNamespaceLayout,
       {{"<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\">", "",
         "\n    <layoutSections><label>B</label></layoutSections>"},
        {"<style>OneColumn</style></layoutSections>", "",
         "\n    <layoutSections><label>A</label></layoutSections>\n"
         "    <layoutSections><label>B</label><layoutColumns>" +
             item_n + "</layoutColumns></layoutSections>"}}},
      {"related lists replaced and inserted before a root child",
       kDefaultNamespaceLayout,
       {{"", "<relatedLists><relatedList>R0</relatedList></relatedLists>",
         "<relatedLists><relatedList>R9</relatedList></relatedLists>"},
        {"<relatedList>R9</relatedList></relatedLists>\r\n    ", "",
         "<relatedLists><fields>F</fields></relatedLists>\n    "}}},
      {"unprefixed elements count only where a default namespace is declared",
       kPrefixedLayout,
       {{"<md:field>B1</md:field></md:layoutItems>", "", item_n},
        {"<md:label>A</md:label>\n    <layoutColumns>", "", "\n      " + item_n},
        {"<md:layoutColumns>", "<md:layoutItems><md:field>B1</md:field></md:layoutItems>", item_n},
        {"", "<md:layoutItems><md:field>B2</md:field></md:layoutItems>",
         "<x:layoutItems xmlns:x=\"http://soap.sforce.com/2006/04/metadata\">"
         "<x:field>B3</x:field></x:layoutItems>"},
        {"</md:layoutSections>\n", "", "  <layoutSections><label>C</label></layoutSections>\n"},
        {"</md:layoutSections>\n", "",
         "  <md:layoutSections><md:label>C</md:label></md:layoutSections>\n"}}},
  };
  for (const Case& c : cases) {
    // Each case starts from its own fresh index.
    auto index = LayoutEditIndex::read(c.layout, "layout");
    ASSERT_TRUE(index.has_value()) << c.name;
    // `expected` follows the same edits by plain string replacement, independent of the index.
    std::string expected = c.layout;
    for (std::size_t n = 0; n < c.splices.size(); ++n) {
      const Splice& splice = c.splices[n];
      // The search runs on the text as already edited, so each splice is located against the
      // results of the earlier ones.
      const std::size_t found = expected.find(splice.before + splice.removed);
      ASSERT_NE(found, std::string::npos) << c.name << ", splice " << n;
      // The splice covers the half-open byte range `[start, start + removed.size())` in the
      // current text.
      const std::size_t start = found + splice.before.size();
      expected.replace(start, splice.removed.size(), splice.inserted);
      ASSERT_TRUE(index->splice(start, start + splice.removed.size(), splice.inserted))
          << c.name << ", splice " << n;
      // The text is compared first; only then are the positions compared with a fresh read.
      ASSERT_EQ(index->text(), expected) << c.name << ", splice " << n;
      expect_fresh_positions(*index, c.name + ", splice " + std::to_string(n));
    }
  }
}

TEST(LayoutEditIndexTest, ASpliceThatBreaksTheTextFailsAsAFreshRead) {
  auto index = LayoutEditIndex::read(kDefaultNamespaceLayout, "layout");
  ASSERT_TRUE(index.has_value());
  // Inserting an unmatched `<layoutItems>` before the page item leaves the element tags
  // unbalanced.
  const std::size_t at = kDefaultNamespaceLayout.find("<layoutItems><page>");
  auto spliced = index->splice(at, at, "<layoutItems>");
  ASSERT_FALSE(spliced.has_value());
  // The original text parses, so this failure shows that the index holds the spliced text even
  // though the splice reported failure.
  auto fresh = documents::parse_layout_document(index->text(), "layout");
  ASSERT_FALSE(fresh.has_value());
  // Both roads must report the same error value.
  EXPECT_EQ(spliced.error(), fresh.error());
}

} // namespace
} // namespace quillmark::merging
