// Layout documents and models: the shapes a layout may take, the texts of refused layouts, the
// byte ranges splicing relies on, and the layout cache.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_error_detail.h"
#include "documents/layout_reader.h"
#include "fixture_text.h"

namespace quillmark::documents {
namespace {

using testing::detail_of;
using testing::fixture_text;
using testing::path_of;

// The root start tag that every spliced body follows; it is 56 bytes long, so a body's first byte
// sits at offset 56 of the whole text.
constexpr std::string_view kLayoutReaderOpen =
    R"(<Layout xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Wraps a body in the root start and end tags. An empty body gives a closed root with no children,
// which several cases below extend by appending text after the end tag.
std::string layout_reader_layout(std::string_view body) {
  return std::string(kLayoutReaderOpen) + std::string(body) + "</Layout>";
}

// The first argument is kept as the model's name; sections and related lists come out in document
// order, and each section's occurrence counts earlier sections that carry the same label.
TEST(LayoutModel, ReadsSectionsColumnsItemsAndRelatedLists) {
  const std::string text = fixture_text("layout_account_sections.xml");
  auto model = parse_layout_model("Account-Account Layout", text, "Account.layout-meta.xml");
  ASSERT_TRUE(model.has_value()) << detail_of(model.error());
  EXPECT_EQ(model->name, "Account-Account Layout");

  ASSERT_EQ(model->sections.size(), 4u);
  const LayoutSection& first = model->sections[0];
  EXPECT_EQ(first.label, "Information");
  EXPECT_EQ(first.occurrence, 0u);
  // Style and heading flags are kept as the strings written, not turned into booleans;
  // custom_label is optional and stays empty when its element is absent, as section 2 shows.
  EXPECT_EQ(first.style, "TwoColumnsTopToBottom");
  EXPECT_EQ(first.custom_label, "false");
  EXPECT_EQ(first.detail_heading, "true");
  EXPECT_EQ(first.edit_heading, "true");
  // Each layoutColumns element becomes one vector of items, in the order the items are written.
  ASSERT_EQ(first.columns.size(), 2u);
  ASSERT_EQ(first.columns[0].size(), 3u);
  // An item is a variant of field, blank and element items; std::get throws if the alternative
  // differs, which fails the test instead of reading the wrong member.
  const auto& name_item = std::get<LayoutFieldItem>(first.columns[0][0]);
  EXPECT_EQ(name_item.field, "Name");
  EXPECT_EQ(name_item.behavior, "Required");
  // The source is the element as written, its behavior child and inner indentation included.
  EXPECT_EQ(name_item.source, "<layoutItems>\n                <behavior>Required</behavior>\n"
                              "                <field>Name</field>\n            </layoutItems>");
  EXPECT_TRUE(std::holds_alternative<LayoutBlankItem>(first.columns[0][1]));
  const auto& link = std::get<LayoutElementItem>(first.columns[0][2]);
  EXPECT_EQ(link.kind, LayoutItemKind::CustomLink);
  EXPECT_EQ(link.name, "Open_Map");
  // Only the ends of the link's source are checked, which shows the source runs from its start tag
  // to its end tag.
  EXPECT_TRUE(link.source.starts_with("<layoutItems>") && link.source.ends_with("</layoutItems>"));
  // The item in another namespace is invisible.
  ASSERT_EQ(first.columns[1].size(), 1u);
  EXPECT_EQ(std::get<LayoutFieldItem>(first.columns[1][0]).field, "Rating__c");

  // Same label: the second occurrence. Unlabelled sections share the empty label.
  EXPECT_EQ(model->sections[1].label, "Information");
  // Occurrence 1 because one earlier section, the first, already uses the label "Information".
  EXPECT_EQ(model->sections[1].occurrence, 1u);
  // A section without a label gets the empty string, and as the first unlabelled one its
  // occurrence is 0.
  EXPECT_EQ(model->sections[2].label, "");
  EXPECT_EQ(model->sections[2].occurrence, 0u);
  EXPECT_EQ(model->sections[2].columns.size(), 1u);
  // A section whose only column holds no items still keeps that column, so the column count is 1
  // and not 0.
  EXPECT_TRUE(model->sections[2].columns[0].empty());
  EXPECT_EQ(model->sections[2].custom_label, std::nullopt);
  // An occurrence of 1 means exactly one earlier section shares this section's label.
  EXPECT_EQ(model->sections[3].occurrence, 1u);
  EXPECT_EQ(std::get<LayoutElementItem>(model->sections[3].columns[0][0]).kind,
            LayoutItemKind::Report);

  // The relatedLists element without relatedList is left out; an empty relatedList is kept.
  ASSERT_EQ(model->related_lists.size(), 2u);
  // The element that holds no relatedList was dropped, so index 0 is the first list that names
  // one.
  const LayoutRelatedList& contacts = model->related_lists[0];
  EXPECT_EQ(contacts.related_list, "RelatedContactList");
  // Field names keep their written order and text, dots included.
  EXPECT_THAT(contacts.fields, ::testing::ElementsAre("FULL_NAME", "CONTACT.TITLE"));
  EXPECT_EQ(contacts.sort_field, "FULL_NAME");
  EXPECT_EQ(contacts.sort_order, "Asc");
  EXPECT_THAT(contacts.custom_buttons, ::testing::ElementsAre("Log_Call"));
  EXPECT_THAT(contacts.exclude_buttons, ::testing::ElementsAre("New", "Merge"));
  EXPECT_TRUE(contacts.source.starts_with("<relatedLists>"));
  EXPECT_TRUE(contacts.source.ends_with("</relatedLists>"));
  // An empty relatedList keeps an empty name and leaves its optional sort field unset.
  EXPECT_EQ(model->related_lists[1].related_list, "");
  EXPECT_EQ(model->related_lists[1].sort_field, std::nullopt);

  // The first placement of a field in document order wins.
  const LayoutFieldItem* rating = find_layout_item(*model, "Rating__c");
  // The result points into the model and is null when no field item matches; the match is
  // case-sensitive, as the lower-case lookup below shows.
  ASSERT_NE(rating, nullptr);
  // Behaviour "Edit" is the value of the earliest placement, not of any later one.
  EXPECT_EQ(rating->behavior, "Edit");
  EXPECT_EQ(find_layout_item(*model, "Hidden__c"), nullptr);
  EXPECT_EQ(find_layout_item(*model, "rating__c"), nullptr);
}

// Each case must fail with exactly this detail, and the error must carry the path passed as the
// third argument, not the layout name.
TEST(LayoutModel, RefusesWhatIsNotAClosedLayout) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view detail;
  };
  const Case cases[] = {
      {"declaration only", R"(<?xml version="1.0" encoding="UTF-8"?>)",
       "layout has no root element"},
      {"blank", " \n", "layout has no root element"},
      {"root left open", std::string(kLayoutReaderOpen) + "<layoutSections></layoutSections>",
       "layout root is not closed"},
      {"no namespace", "<Layout><layoutSections/></Layout>", "root element must be Layout"},
      {"other namespace", R"(<Layout xmlns="urn:other"/>)", "root element must be Layout"},
      {"other root", R"(<CustomObject xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       "root element must be Layout"},
      {"last top-level element is the root",
       layout_reader_layout("") + R"(<Other xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       "root element must be Layout"},
      {"doctype", "<!DOCTYPE Layout>" + layout_reader_layout(""), "doctype is not allowed"},
      {"doctype inside", layout_reader_layout("<!DOCTYPE Layout>"), "doctype is not allowed"},
      {"mismatched end tag", layout_reader_layout("<label>a</style>"),
       "mismatched end tag: expected </label> but found </style> at byte 64"},
      // One end tag more than the start tags: refused, not passed over.
      {"end tag after the root", layout_reader_layout("") + "</Layout>",
       "document is not properly closed"},
  };
  // SCOPED_TRACE tags every failure with the case name, so a mismatch in one case does not hide
  // which case it was.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The path differs from the name so that the check on the error's path can tell the two apart.
    auto model = parse_layout_model("A-B", test.text, "layouts/A-B.layout-meta.xml");
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(detail_of(model.error()), test.detail);
    EXPECT_EQ(path_of(model.error()), "layouts/A-B.layout-meta.xml");
  }
}

// Each case must parse, and the section count shows which children were taken as layoutSections of
// the metadata namespace.
TEST(LayoutModel, AcceptsThePrefixedAndEmptyForms) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t sections;
  };
  const Case cases[] = {
      {"empty-element root", R"(<Layout xmlns="http://soap.sforce.com/2006/04/metadata"/>)", 0},
      {"prefixed root",
       R"(<m:Layout xmlns:m="http://soap.sforce.com/2006/04/metadata"><m:layoutSections/>)"
       R"(<layoutSections/></m:Layout>)",
       1},
      {"earlier top-level element ignored",
       R"(<Other/>)" + layout_reader_layout("<layoutSections/>"), 1},
      {"byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + layout_reader_layout("<layoutSections/>"),
       1},
  };
  // In the prefixed case the unprefixed layoutSections has no namespace because only the prefix is
  // bound, so just the prefixed one counts and the total is 1.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A failed parse prints its detail, so the broken case is named in the output.
    auto model = parse_layout_model("A-B", test.text, "A-B");
    ASSERT_TRUE(model.has_value()) << detail_of(model.error());
    EXPECT_EQ(model->sections.size(), test.sections);
  }
}

// The body is prefixed with two three-byte byte-order marks; the document's text starts after
// them, so every range counts from the first byte of the root tag.
TEST(LayoutDocument, RangesCountFromTheFirstByteAfterTheMarks) {
  const std::string body =
      layout_reader_layout("\n<relatedLists><relatedList>R</relatedList></relatedLists>\n");
  auto document = parse_layout_document("\xEF\xBB\xBF\xEF\xBB\xBF" + body, "A-B");
  ASSERT_TRUE(document.has_value()) << detail_of(document.error());
  // The stored text equals the body without the marks, six bytes shorter than the input.
  EXPECT_EQ(document->text, body);
  EXPECT_EQ(document->events.front().begin, 0u);
  // Children are the direct child elements of the root, each with the event indices of its start
  // and closing tags.
  const auto children = layout_child_elements(*document, document->root);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].local_name, "relatedLists");
  // The source spans the start tag through the end of the closing tag and is a view into the
  // document's text, not a copy.
  const std::string_view source =
      element_source_text(*document, children[0].start, children[0].closing);
  EXPECT_EQ(source, "<relatedLists><relatedList>R</relatedList></relatedLists>");
  // The pointer difference proves the view lies inside the text; here the offset is 56 for the
  // root tag plus 1 for the newline, 57.
  EXPECT_EQ(source.data() - document->text.data(),
            static_cast<std::ptrdiff_t>(body.find("<relatedLists>")));
  EXPECT_EQ(event_local_name(*document, children[0].start), "relatedLists");
  // The event after a start tag is the next one in document order, here the nested relatedList
  // start.
  EXPECT_EQ(event_local_name(*document, children[0].start + 1), "relatedList");
  // A closing event has no local name, so the lookup gives the empty string.
  EXPECT_EQ(event_local_name(*document, children[0].closing), "");
}

// find_layout_child returns the joined text of the first direct child with that local name:
// comments split text but add nothing, CDATA is kept verbatim, leading and trailing whitespace is
// trimmed, and unknown entities are dropped without error.
TEST(LayoutDocument, ElementTextJoinsPiecesAndResolvesOnlyKnownReferences) {
  struct Case {
    std::string_view name;
    std::string_view body;
    std::string_view text;
  };
  const Case cases[] = {
      {"comment splits text", "<label> Acc<!-- note -->ount </label>", "Account"},
      {"cdata kept as written", "<label>a<![CDATA[&amp;<b>]]>c</label>", "a&amp;<b>c"},
      {"predefined entities", "<label>&lt;R&amp;D&gt; &apos;&quot;</label>", "<R&D> '\""},
      {"character references", "<label>&#65;&#x42;</label>", "AB"},
      {"other entities vanish", "<label>a&nbsp;b</label>", "ab"},
      {"nested text joined", "<label>a<b>b</b>c</label>", "abc"},
      {"line endings kept inside", "<label>\r\na\r\nb\r\n</label>", "a\r\nb"},
      {"empty element", "<label/>", ""},
  };
  // Each body is wrapped in the root, so label is always a direct child of the root.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto document = parse_layout_document(layout_reader_layout(test.body), "A-B");
    ASSERT_TRUE(document.has_value()) << detail_of(document.error());
    // Comparing with std::string checks both that a value was found and its text; an empty element
    // gives "" and not an absent value.
    EXPECT_EQ(find_layout_child(*document, document->root, "label"), std::string(test.text));
  }
}

// The label inside a is not direct and o:label lies in another namespace, so neither is a child;
// only a, the unprefixed label and b remain.
TEST(LayoutDocument, ChildrenAreDirectAndInTheMetadataNamespace) {
  const std::string text = layout_reader_layout(
      R"(<a><label>deep</label></a><o:label xmlns:o="urn:other">foreign</o:label>)"
      R"(<label>mine</label><b/>)");
  auto document = parse_layout_document(text, "A-B");
  ASSERT_TRUE(document.has_value()) << detail_of(document.error());
  std::vector<std::string> names;
  for (const LayoutElement& child : layout_child_elements(*document, document->root)) {
    names.push_back(child.local_name);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("a", "label", "b"));
  // The nested "deep" and the foreign "foreign" are passed over, so the direct label's text wins.
  EXPECT_EQ(find_layout_child(*document, document->root, "label"), "mine");
  // An absent child gives nullopt, not an empty string.
  EXPECT_EQ(find_layout_child(*document, document->root, "missing"), std::nullopt);
}

// For each kind only the first child of that kind is looked at; if its text is empty that kind is
// skipped, and a field is chosen before any element kind whatever the order written.
TEST(LayoutModel, ElementItemNeedsANonEmptyFirstChildOfItsKind) {
  struct Case {
    std::string_view name;
    std::string_view item;
    std::string_view expected; // "blank", "field:<name>" or "element:<name>"
  };
  const Case cases[] = {
      {"empty field, canvas", "<field> </field><canvas>C</canvas>", "element:C"},
      {"empty page passed over",
       "<page></page><analyticsCloudComponent>X</analyticsCloudComponent>", "element:X"},
      {"second page is no second chance", "<page/><page>P</page>", "blank"},
      {"field wins over link", "<customLink>L</customLink><field>F</field>", "field:F"},
      {"nothing", "<emptySpace>true</emptySpace>", "blank"},
  };
  // Each item is placed alone in the first column of the first section, so index 0 of each level
  // reaches it.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string text = layout_reader_layout(
        "<layoutSections><layoutColumns><layoutItems>" + std::string(test.item) +
        "</layoutItems></layoutColumns></layoutSections>");
    auto model = parse_layout_model("A-B", text, "A-B");
    ASSERT_TRUE(model.has_value()) << detail_of(model.error());
    // at() throws when a level is missing, failing the case instead of reading out of range.
    const LayoutItem& item = model->sections.at(0).columns.at(0).at(0);
    // An item that is neither a field nor an element item stays "blank".
    std::string shown = "blank";
    if (const auto* field = std::get_if<LayoutFieldItem>(&item)) {
      shown = "field:" + field->field;
    } else if (const auto* element = std::get_if<LayoutElementItem>(&item)) {
      shown = "element:" + element->name;
    }
    EXPECT_EQ(shown, test.expected);
  }
}

// The cache is keyed by the layout name alone and keeps the first result, failures included; later
// calls with the same name return it without reading their text.
TEST(LayoutModelCache, ParsesOnceAndRemembersFailures) {
  LayoutModelCache cache;
  const std::string good = layout_reader_layout("<layoutSections/>");
  // The result is kept by reference, which points at the entry stored in the cache.
  const auto& first = cached_layout_model(cache, "A-B", good, "A-B");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->sections.size(), 1u);
  // A second request with other text returns the stored model: nothing is parsed again.
  EXPECT_EQ(cached_layout_model(cache, "A-B", "not xml <", "A-B"), first);
  // The doctype makes the first parse for C-D fail, and that failure is what gets stored.
  EXPECT_FALSE(cached_layout_model(cache, "C-D", "<!DOCTYPE x><x/>", "C-D").has_value());
  // Valid text no longer helps: the stored failure for C-D is returned.
  EXPECT_FALSE(cached_layout_model(cache, "C-D", good, "C-D").has_value());
  // One entry per name: A-B and C-D.
  EXPECT_EQ(cache.size(), 2u);
}

} // namespace
} // namespace quillmark::documents
