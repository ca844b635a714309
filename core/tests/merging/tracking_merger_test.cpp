// Tests of the field history tracking merge: in-place replacement, placement by element order,
// line endings, byte-order marks and the failures.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "merging/tracking_merger.h"

namespace quillmark::merging {
namespace {

// The prolog ends in LF and no line break follows the root start tag, so each case's children
// decide every other line break.
constexpr std::string_view kTrackingMergerOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">";

std::string tracking_merger_field(std::string_view children) {
  return std::string(kTrackingMergerOpen) + std::string(children) + "</CustomField>\n";
}

// expected is the whole document after the merge; both flags are written out whether true or
// false.
struct TrackingMergerCase {
  std::string name;
  std::string input;
  bool track_history;
  bool track_feed_history;
  std::string expected;
};

TEST(TrackingMergerTest, WritesBothElementsKeepingEveryOtherByte) {
  // The pair goes in front of the first element that sorts after it (label < trackFeedHistory <
  // trackHistory < trackTrending < type), taking that line's indentation. With no such element, it
  // goes after the last element with that one's indentation.
  const std::vector<TrackingMergerCase> cases = {
      {"inserted in front of the first later element",
       tracking_merger_field("\n    <fullName>A__c</fullName>\n    <label>A</label>\n"
                             "    <trackTrending>false</trackTrending>\n    <type>Text</type>\n"),
       true, false,
       tracking_merger_field("\n    <fullName>A__c</fullName>\n    <label>A</label>\n"
                             "    <trackFeedHistory>false</trackFeedHistory>\n"
                             "    <trackHistory>true</trackHistory>\n"
                             "    <trackTrending>false</trackTrending>\n    <type>Text</type>\n")},
      {"replaced in place, a second occurrence untouched",
       tracking_merger_field("\n  <!-- keep -->\n  <trackHistory >true</trackHistory>\n"
                             "  <trackHistory>true</trackHistory>\n"),
       false, true,
       tracking_merger_field(
           "\n  <!-- keep -->\n  <trackFeedHistory>true</trackFeedHistory>\n"
           "  <trackHistory>false</trackHistory>\n  <trackHistory>true</trackHistory>\n")},
      {"appended after the last element with its indentation",
       tracking_merger_field("\n\t<fullName>A__c</fullName>\n\t<label>A &amp; B</label>\n"), false,
       false,
       tracking_merger_field("\n\t<fullName>A__c</fullName>\n\t<label>A &amp; B</label>\n"
                             "\t<trackFeedHistory>false</trackFeedHistory>\n"
                             "\t<trackHistory>false</trackHistory>\n")},
      {"an empty root on one line", tracking_merger_field(""), true, true,
       tracking_merger_field("\n    <trackFeedHistory>true</trackFeedHistory>\n"
                             "    <trackHistory>true</trackHistory>\n")},
      {"one CR LF anywhere makes the inserted lines CR LF",
       tracking_merger_field("\r\n    <label>A</label>\n    <type>Text</type>\n"), true, false,
       tracking_merger_field(
           "\r\n    <label>A</label>\n    <trackFeedHistory>false</trackFeedHistory>\r\n"
           "    <trackHistory>true</trackHistory>\r\n    <type>Text</type>\n")},
      {"a foreign trackHistory is neither replaced nor a sibling",
       tracking_merger_field(
           "\n    <label>A</label>\n    <o:trackHistory xmlns:o=\"urn:o\">x</o:trackHistory>"
           "\n"),
       true, true,
       tracking_merger_field("\n    <label>A</label>\n    <trackFeedHistory>true</trackFeedHistory>"
                             "\n    <trackHistory>true</trackHistory>"
                             "\n    <o:trackHistory xmlns:o=\"urn:o\">x</o:trackHistory>\n")},
      {"a root that binds the metadata namespace to a prefix gets prefixed elements",
       "<md:CustomField xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
       "    <md:label>A</md:label>\n    <md:trackHistory>false</md:trackHistory>\n"
       "    <md:type>Text</md:type>\n</md:CustomField>",
       true, true,
       "<md:CustomField xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
       "    <md:label>A</md:label>\n    <md:trackFeedHistory>true</md:trackFeedHistory>\n"
       "    <md:trackHistory>true</md:trackHistory>\n"
       "    <md:type>Text</md:type>\n</md:CustomField>"},
      {"the prefix also when the default namespace is another one",
       "<md:CustomField xmlns:md=\"http://soap.sforce.com/2006/04/metadata\" "
       "xmlns=\"urn:other\"><label>A</label></md:CustomField>",
       false, false,
       "<md:CustomField xmlns:md=\"http://soap.sforce.com/2006/04/metadata\" "
       "xmlns=\"urn:other\"><label>A</label>\n    <md:trackFeedHistory>false"
       "</md:trackFeedHistory>\n    <md:trackHistory>false</md:trackHistory>\n</md:CustomField>"},
      {"the root name is not checked",
       "<Other xmlns=\"http://soap.sforce.com/2006/04/metadata\"><type>T</type></Other>", true,
       true,
       "<Other xmlns=\"http://soap.sforce.com/2006/04/metadata\">"
       "<trackFeedHistory>true</trackFeedHistory>\n<trackHistory>true</trackHistory>\n"
       "<type>T</type></Other>"},
  };
  for (const TrackingMergerCase& c : cases) {
    auto merged = merge_field_tracking(c.input, c.track_history, c.track_feed_history);
    ASSERT_TRUE(merged.has_value()) << c.name << ": " << merged.error();
    EXPECT_EQ(*merged, c.expected) << c.name;
    // Merging the output again with the same flags must give the same bytes, so the element found
    // on the second run is the one the first run wrote.
    auto again = merge_field_tracking(*merged, c.track_history, c.track_feed_history);
    ASSERT_TRUE(again.has_value()) << c.name;
    EXPECT_EQ(*again, *merged) << c.name << " is not idempotent";
  }
}

// The marks stay in front. The existing trackHistory is rewritten in place, and trackFeedHistory
// goes before it on its own line with that line's empty indentation.
TEST(TrackingMergerTest, ByteOrderMarksStayInFront) {
  const std::string marks = "\xEF\xBB\xBF\xEF\xBB\xBF";
  auto merged = merge_field_tracking(
      marks + tracking_merger_field("<trackHistory>false</trackHistory>"), true, false);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(*merged, marks + tracking_merger_field("<trackFeedHistory>false</trackFeedHistory>\n"
                                                   "<trackHistory>true</trackHistory>"));
}

TEST(TrackingMergerTest, UnreadableDocumentsFailWithTheirReason) {
  const std::string self_closing =
      "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\"/>";
  // A self-closing root has no end tag to insert before, so it is refused with the same constant
  // as a root left open.
  EXPECT_EQ(merge_field_tracking(self_closing, true, true).error(), kFieldDocumentNotClosed);
  std::string unclosed(kTrackingMergerOpen);
  unclosed.append("<label>A</label>");
  EXPECT_EQ(merge_field_tracking(unclosed, true, true).error(), kFieldDocumentNotClosed);
  // A root in another namespace, or in none, holds no metadata element to find: every merge
  // would add one more pair.
  for (const std::string foreign :
       {"<CustomField xmlns=\"urn:other\"><label>A</label></CustomField>",
        "<CustomField><label>A</label></CustomField>"}) {
    // A root with no metadata namespace is refused outright; otherwise no existing element would
    // ever be found and each merge would add another pair.
    EXPECT_EQ(merge_field_tracking(foreign, true, true),
              std::unexpected(std::string(kFieldDocumentForeignRoot)))
        << foreign;
  }
  auto mismatched = merge_field_tracking(tracking_merger_field("<label>A</type>"), true, true);
  ASSERT_FALSE(mismatched.has_value());
  // Only the substring "byte" is checked, so the wording of the offset is left free.
  EXPECT_NE(mismatched.error().find("byte"), std::string::npos) << mismatched.error();
}

// A byte that is not UTF-8 right after the last element once put the insertion inside a
// sequence and threw; every such document is refused with the decoder's description instead.
TEST(TrackingMergerTest, TextThatIsNotUtf8IsRefusedWithoutThrowing) {
  struct Case {
    std::string children;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\n    <label>A</label>\x80\n", "invalid utf-8 sequence of 1 bytes from index {}"},
      {"\n    <label>\xFF</label>\n    <type>Text</type>\n",
       "invalid utf-8 sequence of 1 bytes from index {}"},
      {"\n    <label>A</label>\n    <type>Text</type>\n    \xE2\x82",
       "invalid utf-8 sequence of 2 bytes from index {}"},
  };
  for (const Case& c : cases) {
    const std::string text = tracking_merger_field(c.children);
    // The rest of the text is ASCII, so the first of these lead bytes is the bad one; its offset
    // counts from the start of the whole text.
    const std::size_t bad = text.find_first_of("\x80\xFF\xE2");
    std::expected<std::string, std::string> merged;
    // merged is declared beforehand so that ASSERT_NO_THROW wraps only the call.
    ASSERT_NO_THROW(merged = merge_field_tracking(text, true, true)) << c.children;
    ASSERT_FALSE(merged.has_value()) << c.children;
    EXPECT_EQ(merged.error(),
              "metadata is not valid UTF-8: " + fmt::format(fmt::runtime(c.expected), bad));
  }
}

TEST(TrackingMergerTest, ScanRecordsTopLevelMetadataElementsAndTheRootEnd) {
  const std::string body = "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">"
                           "<a><b/></a><c/><x:d xmlns:x=\"urn:x\"/></CustomField>";
  // The scan lists top-level elements in the metadata namespace with their name and byte range.
  // Nested b and the foreign x:d are not listed.
  auto scan = scan_field_document(body);
  ASSERT_TRUE(scan.has_value()) << scan.error();
  const std::size_t a = body.find("<a>");
  const std::size_t c = body.find("<c/>");
  // Each end is one past the element's last byte: a ends where c starts because they touch, and
  // c's range is its four bytes "<c/>".
  EXPECT_EQ(scan->elements, (std::vector<FieldDocumentElement>{{"a", a, c}, {"c", c, c + 4}}));
  // root_end is the offset of the '<' that opens the root end tag, where an appended element would
  // go.
  EXPECT_EQ(scan->root_end, body.find("</CustomField>"));
}

} // namespace
} // namespace quillmark::merging
