// Container documents: which children are listed, the texts of refused documents, and merges
// that keep every byte of the target outside the places they change.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_error_detail.h"
#include "documents/byte_order_marks.h"
#include "documents/container_document.h"
#include "fixture_text.h"

namespace quillmark::documents {
namespace {

using testing::detail_of;
using testing::fixture_text;
using testing::path_of;

// The root start tag with the metadata namespace; its 62 bytes are the offset where the first
// child starts, which several expected byte positions below build on.
constexpr std::string_view kLabelsOpen =
    R"(<CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Wraps a body between that start tag and the end tag with no white space added, so expected texts
// can be built byte for byte.
std::string labels(std::string_view body) {
  return std::string(kLabelsOpen) + std::string(body) + "</CustomLabels>";
}

// A labels child with a fullName and a value, 55 bytes for a one-letter name and the default
// value, giving the merge a key to match on.
std::string label(std::string_view name, std::string_view value = "v") {
  return "<labels><fullName>" + std::string(name) + "</fullName><value>" + std::string(value) +
         "</value></labels>";
}

TEST(ContainerChildren, ListsOnlyNamedChildrenInTheMetadataNamespace) {
  const std::string text = fixture_text("container_labels_children.xml");
  auto read = parse_container_children(text, "labels/CustomLabels.labels-meta.xml");
  ASSERT_TRUE(read.has_value()) << detail_of(read.error());
  EXPECT_TRUE(read->root_seen);
  std::vector<std::string> names;
  for (const ContainerChildElement& child : read->children) {
    names.push_back(child.full_name);
    EXPECT_EQ(child.tag, "labels");
    // Each child's start and end are byte offsets into the text, and its text is exactly the bytes
    // between them, from start tag to end tag.
    EXPECT_EQ(text.substr(child.start, child.end - child.start), child.text);
    EXPECT_TRUE(child.text.starts_with("<labels>") && child.text.ends_with("</labels>"));
  }
  // No fullName, a blank one, one cancelled by <fullName/>, a child and a fullName in another
  // namespace are all left out.
  EXPECT_THAT(names, ::testing::ElementsAre("GreetingA", "A&B"));
}

TEST(ContainerChildren, OffsetsCountFromTheFirstByteAfterTheMarks) {
  const std::string body = labels(label("One"));
  // Two marks precede the document; the offsets must index the text after them, not the input as
  // passed in.
  auto children = container_children_of("\xEF\xBB\xBF\xEF\xBB\xBF" + body, "x");
  ASSERT_TRUE(children.has_value()) << detail_of(children.error());
  ASSERT_EQ(children->size(), 1u);
  // So the first child starts at byte 62, the length of the root start tag, not at 68, which would
  // count the six mark bytes.
  EXPECT_EQ((*children)[0].start, kLabelsOpen.size());
  EXPECT_EQ(body.substr((*children)[0].start, (*children)[0].end - (*children)[0].start),
            label("One"));
}

TEST(ContainerDocument, ValidatesTheRootBeforeReading) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view detail; // empty: accepted without children
  };
  const Case cases[] = {
      {"blank", " \n\t", ""},
      {"empty root", R"(<CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata"/>)", ""},
      {"declaration only", R"(<?xml version="1.0"?>)", "document has no CustomLabels root element"},
      {"comment only", "<!-- nothing -->", "document has no CustomLabels root element"},
      {"doctype", "<!DOCTYPE x>" + labels(""), "doctype is not allowed"},
      {"no namespace", "<CustomLabels></CustomLabels>", "root element must be CustomLabels"},
      {"other root", R"(<SharingRules xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       "root element must be CustomLabels"},
      {"unknown entity in fullName", labels(label("a&nbsp;b")), "unknown entity: nbsp"},
      {"malformed", labels("<labels>"),
       "mismatched end tag: expected </labels> but found </CustomLabels> at byte 70"},
  };
  // In the malformed case the end tag at byte 70 is the one right after the 62-byte root start tag
  // and the 8 bytes of <labels>.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The third argument names the root the document must have; the path is only carried into the
    // error.
    auto children = read_container_document(test.text, "labels/x.labels-meta.xml", "CustomLabels");
    if (test.detail.empty()) {
      ASSERT_TRUE(children.has_value()) << detail_of(children.error());
      // Blank text and an empty-element root are both accepted and give no children.
      EXPECT_TRUE(children->empty());
      continue;
    }
    ASSERT_FALSE(children.has_value());
    EXPECT_EQ(detail_of(children.error()), test.detail);
    // Every refusal names the path passed in, whatever the detail.
    EXPECT_EQ(path_of(children.error()), "labels/x.labels-meta.xml");
  }
  // A reference that no fullName captures is not looked at.
  EXPECT_TRUE(read_container_document(labels(label("a", "x&nbsp;y")), "x", "CustomLabels"));
}

TEST(ContainerDocument, WritesTheConventionalShape) {
  // Each child text is trimmed and set on its own line indented by four spaces, with the
  // declaration first and the namespaced root around the children.
  EXPECT_EQ(write_container_document("CustomLabels", {"  <labels>a &amp; b</labels>\n", "<x/>"}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<CustomLabels xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <labels>a &amp; b</labels>\n"
            "    <x/>\n"
            "</CustomLabels>\n");
  // With no children only the declaration and the two root tags remain.
  EXPECT_EQ(write_container_document("SharingRules", {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<SharingRules xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "</SharingRules>\n");
}

ContainerChildFragment rule(std::string_view tag, std::string_view name,
                            std::string_view extra = "") {
  // The fragment text carries a leading newline and trailing spaces, so the merge has to place the
  // trimmed element, not the padding.
  return {std::string(tag), std::string(name),
          "\n  <" + std::string(tag) + "><fullName>" + std::string(name) + "</fullName>" +
              std::string(extra) + "</" + std::string(tag) + ">  \n"};
}

TEST(ContainerMerge, PlacesEachFragmentAndKeepsEveryOtherByte) {
  const std::string target = fixture_text("container_sharing_rules_crlf.xml");
  const std::string criteria_third = "<sharingCriteriaRules><fullName>Third</fullName>"
                                     "</sharingCriteriaRules>";
  const std::string guest = "<sharingGuestRules><fullName>Guests</fullName></sharingGuestRules>";
  const std::string first_again = "<sharingCriteriaRules><fullName>First</fullName>"
                                  "<label>New</label></sharingCriteriaRules>";
  // Three fragments: a new child of a tag already present, a new child of a tag the target lacks,
  // and a replacement for an existing key.
  auto merged = merge_container_children(
      target, "SharingRules",
      {rule("sharingCriteriaRules", "Third"), rule("sharingGuestRules", "Guests"),
       rule("sharingCriteriaRules", "First", "<label>New</label>")},
      "sharingRules/Account.sharingRules-meta.xml");
  ASSERT_TRUE(merged.has_value()) << detail_of(merged.error());

  // The expected result is the target itself with three splices, so any other changed byte, line
  // ending or mark fails the comparison.
  std::string expected = target;
  const auto replace = [&](std::string_view from, std::string_view to) {
    const std::size_t at = expected.find(from);
    // A missing anchor marks the test failed instead of leaving an unspliced copy to compare
    // against.
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  // After the last child of the same tag; CRLF targets still get "\n" and four spaces.
  replace("<fullName>Second</fullName>\r\n    </sharingCriteriaRules>",
          "<fullName>Second</fullName>\r\n    </sharingCriteriaRules>\n    " + criteria_third);
  // Before the first child whose tag sorts after it.
  replace("<sharingOwnerRules>", guest + "\n    <sharingOwnerRules>");
  // Same key: that child alone is replaced.
  replace("<sharingCriteriaRules>\r\n        <fullName>First</fullName>\r\n        <label>First "
          "&amp; foremost</label>\r\n    </sharingCriteriaRules>",
          first_again);
  EXPECT_EQ(*merged, expected);
  // The target's leading mark bytes survive the merge.
  EXPECT_TRUE(merged->starts_with("\xEF\xBB\xBF<?xml"));
}

TEST(ContainerMerge, BuildsOrRebuildsTargetsWithoutChildren) {
  struct Case {
    std::string_view name;
    std::string target;
    std::vector<ContainerChildFragment> fragments;
    std::string expected;
  };
  // The shape write_container_document gives is what a merge into a target with no children must
  // produce.
  const std::string written =
      write_container_document("CustomLabels", {"<labels><fullName>A</fullName></labels>",
                                                "<labels><fullName>B</fullName></labels>"});
  // A blank target and an empty-element root are rebuilt whole; a root with a body is edited in
  // place and keeps its final newline. In the last case A sorts before X yet lands after it: a
  // fragment goes after the last child of its tag, not by name.
  const Case cases[] = {
      {"blank target", "", {rule("labels", "A"), rule("labels", "B")}, written},
      {"empty-element root",
       R"(<CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       {rule("labels", "A"), rule("labels", "B")},
       written},
      {"root without children",
       labels("\n"),
       {rule("labels", "A"), rule("labels", "B")},
       labels("\n    <labels><fullName>A</fullName></labels>\n"
              "    <labels><fullName>B</fullName></labels>\n")},
      {"only other tags: after the last child",
       labels(label("X")),
       {rule("labels", "A")},
       labels(label("X") + "\n    <labels><fullName>A</fullName></labels>")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto merged = merge_container_children(test.target, "CustomLabels", test.fragments, "x");
    ASSERT_TRUE(merged.has_value()) << detail_of(merged.error());
    EXPECT_EQ(*merged, test.expected);
  }
}

TEST(ContainerMerge, RefusesAMergeThatLosesOrGainsAChild) {
  struct Case {
    std::string_view name;
    std::string target;
    ContainerChildFragment fragment;
    std::string_view detail;
  };
  // Reported when a fragment's text is not exactly one child with the fragment's own tag, key and
  // namespace, as the cases below show one by one.
  constexpr std::string_view kLostOrGained = "the merged container document lost or gained a child";
  // The broken-document case reports byte 130: the 62-byte start tag, the 55-byte child A, then
  // the five bytes of "\n    " and the eight of "<labels>" placed after it; the offset is in the
  // merged text, not the target.
  const Case cases[] = {
      {"text names another fullName",
       labels(label("A")),
       {"labels", "B", "<labels><fullName>C</fullName></labels>"},
       kLostOrGained},
      {"replacement renames the child",
       labels(label("A") + label("B")),
       {"labels", "A", "<labels><fullName>B</fullName></labels>"},
       kLostOrGained},
      {"no fullName", labels(label("A")), {"labels", "B", "<labels/>"}, kLostOrGained},
      {"fragment holds its child twice",
       labels(label("A")),
       {"labels", "B", label("B") + label("B")},
       kLostOrGained},
      {"other namespace",
       labels(label("A")),
       {"labels", "B", R"(<labels xmlns="urn:other"><fullName>B</fullName></labels>)"},
       kLostOrGained},
      {"breaks the document",
       labels(label("A")),
       {"labels", "B", "<labels>"},
       "mismatched end tag: expected </labels> but found </CustomLabels> at byte 130"},
      {"invalid target",
       "<CustomLabels/>",
       {"labels", "B", label("B")},
       "root element must be CustomLabels"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto merged = merge_container_children(test.target, "CustomLabels", {test.fragment}, "x");
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(detail_of(merged.error()), test.detail);
  }
}

// A key named twice, among the fragments or among the target's children a fragment replaces,
// leaves no telling which child the merged document should hold: one would be lost. Refused the
// same way whatever shape the target has.
TEST(ContainerMerge, RefusesRepeatedKeysWhateverTheTargetsShape) {
  constexpr std::string_view kRepeatedFragment = "the children to merge name labels 'A' twice";
  constexpr std::string_view kRepeatedInTarget =
      "the container document holds labels 'A' more than once";
  // Two fragments with the same key A, differing only in their value.
  const std::vector<ContainerChildFragment> twice = {rule("labels", "A", "<value>one</value>"),
                                                     rule("labels", "A", "<value>two</value>")};
  struct Case {
    std::string_view name;
    std::string target;
    std::vector<ContainerChildFragment> fragments;
    std::string_view detail;
  };
  // A target that already holds A twice.
  const std::string repeated = labels(label("A", "one") + label("A", "two"));
  // A repeated fragment key is reported whether or not the target holds A; when both the fragments
  // and the target repeat it, the target's repetition is the one reported.
  const Case cases[] = {
      {"blank target", "", twice, kRepeatedFragment},
      {"empty-element root", R"(<CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       twice, kRepeatedFragment},
      {"root without children", labels("\n"), twice, kRepeatedFragment},
      {"target holding the key", labels(label("A")), twice, kRepeatedFragment},
      {"target holding other keys", labels(label("X")), twice, kRepeatedFragment},
      {"a repeated target merged with itself", repeated, twice, kRepeatedInTarget},
      {"one fragment into a repeated target", repeated, {rule("labels", "A")}, kRepeatedInTarget},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto merged = merge_container_children(test.target, "CustomLabels", test.fragments, "x");
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(detail_of(merged.error()), test.detail);
  }
  // A repeated key no fragment names is the target's own business and stays as it was.
  auto beside = merge_container_children(repeated, "CustomLabels", {rule("labels", "B")}, "x");
  ASSERT_TRUE(beside.has_value()) << detail_of(beside.error());
  EXPECT_EQ(*beside, labels(label("A", "one") + label("A", "two") +
                            "\n    <labels><fullName>B</fullName></labels>"));
}

// Merging many fragments at once places each where merging them one call at a time would: a
// fragment may land next to one placed before it, before the first child whose tag sorts after
// it, or after the last child.
TEST(ContainerMerge, ManyFragmentsLandWhereOneAtATimeWould) {
  // Builds a child with no padding, for the target texts.
  const auto tagged = [](std::string_view tag, std::string_view name) {
    return "<" + std::string(tag) + "><fullName>" + std::string(name) + "</fullName></" +
           std::string(tag) + ">";
  };
  struct Case {
    std::string_view name;
    std::string target;
    std::vector<ContainerChildFragment> fragments;
  };
  // Ten fragments over five tags, out of order, mixing new keys with B2, which replaces a child of
  // the first target, and with tags that target does not hold.
  const std::vector<ContainerChildFragment> mixed = {
      rule("c", "C1"),         rule("c", "C2"), rule("a", "A1"), rule("e", "E1"), rule("e", "E2"),
      rule("b", "B2", "<x/>"), rule("b", "B3"), rule("a", "A2"), rule("d", "D0"), rule("c", "C0")};
  const Case cases[] = {
      {"new and replaced children among several tags",
       labels("\n    " + tagged("b", "B1") + "\n    " + tagged("b", "B2") + "\n    " +
              tagged("d", "D1") + "\n"),
       mixed},
      {"a root without children", labels("\n"), mixed},
      {"children without white space between them",
       labels(tagged("b", "B1") + tagged("b", "B2") + tagged("d", "D1")), mixed},
      {"a target with marks and CR LF line ends",
       fixture_text("container_sharing_rules_crlf.xml"),
       {rule("sharingCriteriaRules", "Third"), rule("sharingAAA", "New"),
        rule("sharingZZZ", "Last"), rule("sharingCriteriaRules", "First", "<label>N</label>"),
        rule("sharingZZZ", "Later"), rule("sharingAAA", "Next")}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The root follows the target: only the CRLF sharing rules fixture has a SharingRules root.
    const std::string_view root =
        test.target.find("<SharingRules") != std::string::npos ? "SharingRules" : "CustomLabels";
    // Merging one fragment per call, each into the previous result, gives the reference the single
    // call must match byte for byte.
    std::string one_at_a_time = test.target;
    for (const ContainerChildFragment& fragment : test.fragments) {
      auto merged = merge_container_children(one_at_a_time, root, {fragment}, "x");
      ASSERT_TRUE(merged.has_value()) << detail_of(merged.error());
      one_at_a_time = std::move(*merged);
    }
    auto merged = merge_container_children(test.target, root, test.fragments, "x");
    ASSERT_TRUE(merged.has_value()) << detail_of(merged.error());
    EXPECT_EQ(*merged, one_at_a_time);
  }
}

// A fragment that is not the one child its key names is refused among many as it is alone.
TEST(ContainerMerge, RefusesAFaultyFragmentAmongMany) {
  const std::string target = labels(label("A") + label("B"));
  const ContainerChildFragment renaming{"labels", "C", "<labels><fullName>D</fullName></labels>"};
  // The renaming fragment is tried first, in the middle and last, so the refusal does not depend
  // on its position among the valid ones.
  for (const std::size_t at : {0U, 1U, 2U}) {
    std::vector<ContainerChildFragment> fragments = {rule("labels", "X"), rule("labels", "B")};
    fragments.insert(fragments.begin() + static_cast<std::ptrdiff_t>(at), renaming);
    auto merged = merge_container_children(target, "CustomLabels", fragments, "x");
    ASSERT_FALSE(merged.has_value()) << at;
    EXPECT_EQ(detail_of(merged.error()), "the merged container document lost or gained a child");
  }
}

TEST(ContainerMerge, SplicesByteRanges) {
  // The range is begin inclusive to end exclusive: bytes 1 and 2, b and c, give way to XY.
  EXPECT_EQ(splice_document_range("abcdef", 1, 3, "XY"), "aXYdef");
  // With begin and end both at the size the text is appended.
  EXPECT_EQ(splice_document_range("abc", 3, 3, "!"), "abc!");
  // Replacing the whole range with nothing gives an empty string.
  EXPECT_EQ(splice_document_range("abc", 0, 3, ""), "");
}

} // namespace
} // namespace quillmark::documents
