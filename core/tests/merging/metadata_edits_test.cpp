// Tests of the shared text-edit helpers: splices, whole-line cuts, indentation, local names.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merging/metadata_edits.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

// Pins the byte-level text helpers the merges share, comparing exact output bytes for small
// literal inputs. The tests check that splices refuse any position inside a UTF-8 sequence or out
// of order, and that whole-line cuts take in only blank indentation and one directly following
// line break. They also check that local names are given only to elements whose resolved namespace
// is exactly the metadata one.
TEST(MetadataEditsTest, ByteOrderMarkPrefixTakesEveryLeadingMark) {
  EXPECT_EQ(byte_order_mark_prefix("<a/>"), "");
  EXPECT_EQ(byte_order_mark_prefix("\xEF\xBB\xBF\xEF\xBB\xBF<a/>"), "\xEF\xBB\xBF\xEF\xBB\xBF");
  // Two of the three mark bytes are not a mark, so nothing is taken.
  EXPECT_EQ(byte_order_mark_prefix("\xEF\xBB<a/>"), "");
}

TEST(MetadataEditsTest, OneCrLfAnywhereMakesACrLfDocument) {
  EXPECT_EQ(document_line_ending("<a>\n<b/>\n</a>\n"), "\n");
  EXPECT_EQ(document_line_ending("<a>\n<b/>\r\n</a>\n"), "\r\n");
  // A lone CR is not a CR LF, so this document counts as LF.
  EXPECT_EQ(document_line_ending("<a>\r<b/></a>"), "\n");
}

TEST(MetadataEditsTest, SpliceInsertsDeletesAndReplacesExactly) {
  // The arguments are a start and an end, not a length: (1, 4) removes "bcd", and (3, 3) inserts
  // without removing, including at the very end.
  EXPECT_EQ(splice_text("abcdef", 3, 3, "XY"), "abcXYdef");
  EXPECT_EQ(splice_text("abcdef", 1, 4, ""), "aef");
  EXPECT_EQ(splice_text("abcdef", 0, 6, "z"), "z");
  EXPECT_EQ(splice_text("abc", 3, 3, "!"), "abc!");
}

TEST(MetadataEditsTest, SpliceRefusesPositionsThatWouldCutText) {
  const std::string text = "a\xC3\xA9z"; // "aéz": byte 2 continues the é
  // Byte 2 continues the two-byte character, end 5 is past the four-byte text, and start 3 is
  // after end 1, so each of these throws.
  EXPECT_THROW(splice_text(text, 2, 2, "x"), std::logic_error);
  EXPECT_THROW(splice_text(text, 0, 5, ""), std::logic_error);
  EXPECT_THROW(splice_text(text, 3, 1, ""), std::logic_error);
  EXPECT_EQ(splice_text(text, 1, 3, ""), "az");
}

TEST(MetadataEditsTest, LineCutRangeWidensOnlyOverBlanksAndADirectLineBreak) {
  struct Case {
    std::string text;
    std::string element;
    std::string expected;
  };
  // The cut takes blanks before the element only when they run back to the line start, and takes a
  // line break only when it follows the element directly. That is why trailing spaces in the
  // second case stay, and why the lone CR in the fourth stays.
  const std::vector<Case> cases = {
      {"<r>\r\n    <e/>\r\n    <f/>\r\n</r>", "<e/>", "<r>\r\n    <f/>\r\n</r>"},
      {"<r>\n    <e/>  \n</r>", "<e/>", "<r>\n  \n</r>"},
      {"<r>\n  <a/><e/>\n  <f/>\n</r>", "<e/>", "<r>\n  <a/>  <f/>\n</r>"},
      {"<r>\n\t<e/>\r</r>", "<e/>", "<r>\n\r</r>"},
      {"<e/>\n<r/>", "<e/>", "<r/>"},
      {"<r><e/></r>", "<e/>", "<r></r>"},
  };
  for (const Case& c : cases) {
    const std::size_t start = c.text.find(c.element);
    const CutRange cut = line_cut_range(c.text, start, start + c.element.size());
    EXPECT_EQ(splice_text(c.text, cut.start, cut.end, ""), c.expected) << c.text;
  }
}

TEST(MetadataEditsTest, ElementIndentationIsTheLeadingBlankRunUpToThePosition) {
  const std::string text = "<r>\n\t  <e/>\n  text <f/>\n";
  EXPECT_EQ(element_indentation(text, text.find("<e/>")), "\t  ");
  // The result is the line's leading blank run even when text follows it, and it stops at the
  // given position, so an offset just after the tab yields only the tab.
  EXPECT_EQ(element_indentation(text, text.find("<f/>")), "  ");
  EXPECT_EQ(element_indentation(text, text.find("\t") + 1), "\t");
  EXPECT_EQ(element_indentation(text, 4), "");
  EXPECT_EQ(element_indentation(text, 0), "");
}

TEST(MetadataEditsTest, OnlyElementsOfTheMetadataNamespaceHaveALocalName) {
  const std::string text =
      "<Profile xmlns=\"http://soap.sforce.com/2006/04/metadata\" "
      "xmlns:o=\"urn:other\" xmlns:m=\"http://soap.sforce.com/2006/04/metadata\">"
      "<m:field/><o:field><field/></o:field><plain xmlns=\"\"/>"
      "<x xmlns=\"http://soap.sforce.com/2006/04/metadata \"/></Profile>";
  xml::PullReader reader(text);
  std::vector<std::string> names;
  while (true) {
    auto event = reader.next();
    ASSERT_TRUE(event.has_value());
    if (!event->has_value()) {
      break;
    }
    if ((*event)->is_element_start()) {
      names.push_back(std::string(metadata_local_name(**event).value_or("-")));
    }
  }
  // The inner <field/> inherits the default metadata namespace, so it gets a name. The o: element,
  // the one that resets xmlns to empty, and the one whose namespace value has a trailing space get
  // none.
  EXPECT_EQ(names, (std::vector<std::string>{"Profile", "field", "-", "field", "-", "-"}));
}

} // namespace
} // namespace quillmark::merging
