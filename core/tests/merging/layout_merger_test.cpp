// Tests of the layout element merge: replacement in place, placement by source neighbours, new
// columns and sections, related lists, byte-order marks and the failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merging/layout_merger.h"

namespace quillmark::merging {
namespace {

// A full layout document. `children` goes straight between the root tags, so each case controls
// all the whitespace.
std::string layout(std::string_view children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\">" +
         std::string(children) + "</Layout>\r\n";
}

// A field item written with the indentation and line breaks the merge itself produces, so expected
// texts can check its exact formatting.
std::string item(std::string_view layout_merger_field) {
  return "<layoutItems>\n            <field>" + std::string(layout_merger_field) +
         "</field>\n        </layoutItems>";
}

// Source: section "A" (A1, A2), section "B & <C>" two columns left to right with one column
// (B1, B2), section "D" (D1), a section without label (E1); related lists R0, R1.
const std::string kSource = layout(
    "\n    <layoutSections>\n        <label>A</label>\n        <layoutColumns>\n            " +
    item("A1") + "\n            " + item("A2") +
    "\n        </layoutColumns>\n    </layoutSections>"
    "\n    <layoutSections>\n        <customLabel>true</customLabel>\n"
    "        <label>B &amp; &lt;C&gt;</label>\n        <layoutColumns>\n            " +
    item("B1") + "\n            " + item("B2") +
    "\n        </layoutColumns>\n        <style>TwoColumnsLeftToRight</style>\n"
    "    </layoutSections>"
    "\n    <layoutSections>\n        <label>D</label>\n        <layoutColumns>\n            " +
    item("D1") +
    "\n        </layoutColumns>\n    </layoutSections>"
    "\n    <layoutSections>\n        <layoutColumns>\n            " +
    item("E1") +
    "\n        </layoutColumns>\n    </layoutSections>"
    "\n    <relatedLists>\n        <relatedList>R0</relatedList>\n    </relatedLists>"
    "\n    <relatedLists>\n        <relatedList>R1</relatedList>\n    </relatedLists>\n");

// Parses `kSource` under the layout name the tests use. A parse failure is recorded as a test
// failure.
documents::LayoutModel source_model() {
  auto model = documents::parse_layout_model("Account-Account Layout", kSource, "source");
  EXPECT_TRUE(model.has_value());
  return *model;
}

// Selects the field item with this field name.
SelectedLayoutElement layout_merger_field(std::string name) {
  return {LayoutElementKind::Field, std::move(name)};
}
// Selects the related list with this name.
SelectedLayoutElement related(std::string name) {
  return {LayoutElementKind::RelatedList, std::move(name)};
}

// The target children and the expected children are both wrapped by `layout`. `selection` is
// merged in a single call.
struct LayoutMergerCase {
  std::string name;
  std::string target_children;
  std::vector<SelectedLayoutElement> selection;
  std::string expected_children;
};

TEST(LayoutMergerTest, CarriesSelectedElementsIntoTheTarget) {
  // Opens a section labelled A but leaves it unclosed, so each case appends its own body.
  const std::string a_section = "\n    <layoutSections>\n        <label>A</label>\n";
  // Cases in order: an existing item is replaced in place, even inside a foreign section, and
  // loses its extra children. A2 follows its source neighbour A1. A self-closing column is
  // expanded. A missing column goes before the style. A field with no earlier neighbour goes first
  // in the column. A missing section B follows A and copies customLabel, label and style, plus an
  // empty second column. Related lists go after the target's last one, or before
  // `showHighlightsPanel`. A self-closing section is opened.
  const std::vector<LayoutMergerCase> cases = {
      {"replaced where it stands, even in another section",
       "\n    <layoutSections>\n        <label>Z</label>\n        <layoutColumns>\n"
       "            <layoutItems><field>A2</field><behavior>Edit</behavior></layoutItems>\n"
       "        </layoutColumns>\n    </layoutSections>\n",
       {layout_merger_field("A2")},
       "\n    <layoutSections>\n        <label>Z</label>\n        <layoutColumns>\n"
       "            " +
           item("A2") + "\n        </layoutColumns>\n    </layoutSections>\n"},
      {"after the nearest source neighbour the target has",
       a_section + "        <layoutColumns>\n            <layoutItems><field>A1</field>"
                   "</layoutItems>\n        </layoutColumns>\n    </layoutSections>\n",
       {layout_merger_field("A2")},
       a_section +
           "        <layoutColumns>\n            <layoutItems><field>A1</field>"
           "</layoutItems>\n            " +
           item("A2") + "\n        </layoutColumns>\n    </layoutSections>\n"},
      {"a self-closing first column becomes a pair",
       a_section + "        <layoutColumns/>\n    </layoutSections>\n",
       {layout_merger_field("A1")},
       a_section + "        <layoutColumns>\n            " + item("A1") +
           "\n        </layoutColumns>\n    </layoutSections>\n"},
      {"a section without columns gets one before its style",
       a_section + "        <style>OneColumn</style>\n    </layoutSections>\n",
       {layout_merger_field("A1")},
       a_section + "        <layoutColumns>\n            " + item("A1") +
           "\n        </layoutColumns>\n        <style>OneColumn</style>\n    </layoutSections>\n"},
      {"an open column takes the field first",
       a_section + "        <layoutColumns>\n\t<layoutItems><field>X</field></layoutItems>\n"
                   "        </layoutColumns>\n    </layoutSections>\n",
       {layout_merger_field("A1")},
       a_section + "        <layoutColumns>\n\t" + item("A1") +
           "\n\t<layoutItems><field>X</field></layoutItems>\n        </layoutColumns>\n"
           "    </layoutSections>\n"},
      {"two neighbours of a missing section: a new section, then side by side",
       a_section + "    </layoutSections>\n    <layoutSections><label>D</label></layoutSections>\n",
       {layout_merger_field("B2"), layout_merger_field("B1")},
       a_section +
           "    </layoutSections>\n    <layoutSections>\n"
           "        <customLabel>true</customLabel>\n"
           "        <label>B &amp; &lt;C&gt;</label>\n        <layoutColumns>\n"
           "            " +
           item("B1") + "\n            " + item("B2") +
           "\n        </layoutColumns>\n        <layoutColumns/>\n"
           "        <style>TwoColumnsLeftToRight</style>\n    </layoutSections>\n"
           "    <layoutSections><label>D</label></layoutSections>\n"},
      {"a first related list goes after the target's last one",
       "\n  <relatedLists><relatedList>X</relatedList></relatedLists>\n"
       "  <relatedLists><relatedList>Y</relatedList></relatedLists>\n",
       {related("R0")},
       "\n  <relatedLists><relatedList>X</relatedList></relatedLists>\n"
       "  <relatedLists><relatedList>Y</relatedList></relatedLists>\n"
       "  <relatedLists>\n        <relatedList>R0</relatedList>\n    </relatedLists>\n"},
      {"a related list goes in front of showHighlightsPanel",
       "\r\n    <label>x</label>\r\n    <showHighlightsPanel>true</showHighlightsPanel>\r\n",
       {related("R1")},
       "\r\n    <label>x</label>\r\n    <relatedLists>\n        <relatedList>R1</relatedList>\n"
       "    </relatedLists>\n    <showHighlightsPanel>true</showHighlightsPanel>\r\n"},
      {"a self-closing section is opened around its new column",
       "\n    <layoutSections/>\n",
       {layout_merger_field("E1")},
       "\n    <layoutSections>\n        <layoutColumns>\n            " + item("E1") +
           "\n        </layoutColumns>\n    </layoutSections>\n"},
  };
  // Parsed once and shared by every case.
  const documents::LayoutModel source = source_model();
  for (const LayoutMergerCase& c : cases) {
    // The exact merged text is checked first.
    auto merged = merge_layout_elements(layout(c.target_children), source, c.selection);
    ASSERT_TRUE(merged.has_value()) << c.name << ": " << merged.error().message();
    EXPECT_EQ(*merged, layout(c.expected_children)) << c.name;
    // Merging the same selection again into the output must reproduce it exactly, so replacing an
    // element with itself neither moves nor duplicates it.
    auto again = merge_layout_elements(*merged, source, c.selection);
    ASSERT_TRUE(again.has_value()) << c.name;
    EXPECT_EQ(*again, *merged) << c.name << " is not idempotent";
  }
}

// Each element is placed by the text the earlier ones left, so a whole selection merged at once
// must give the text of merging its elements one by one in source order.
TEST(LayoutMergerTest, ASelectionMergesAsItsElementsOneByOne) {
  // Binds the metadata namespace to `md`. Item P1 is unprefixed but declares the default namespace
  // itself, so it is still a metadata item.
  const std::string prefixed_source =
      "<md:Layout xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "  <md:layoutSections><md:label>A</md:label><md:layoutColumns>\n"
      "    <md:layoutItems><md:field>A1</md:field></md:layoutItems>\n"
      "    <layoutItems xmlns=\"http://soap.sforce.com/2006/04/metadata\"><field>P1</field>"
      "</layoutItems>\n"
      "    <md:layoutItems><md:field>A2</md:field></md:layoutItems>\n"
      "  </md:layoutColumns></md:layoutSections>\n"
      "  <md:layoutSections><md:label>D</md:label><md:layoutColumns>"
      "<md:layoutItems><md:field>D1</md:field></md:layoutItems>"
      "</md:layoutColumns></md:layoutSections>\n"
      "  <md:relatedLists><md:relatedList>R0</md:relatedList></md:relatedLists>\n"
      "</md:Layout>\n";
  // Targets: an empty layout; a default-namespace layout with an existing item, an empty column, a
  // self-closing section and another related list; a CRLF layout with sections in reverse order
  // and a trailing root child; an `md`-prefixed layout; and a root that binds both spellings.
  const std::vector<std::string> targets = {
      layout(""),
      layout("\n    <layoutSections>\n        <label>A</label>\n        <layoutColumns>\n"
             "            <layoutItems><field>A2</field></layoutItems>\n"
             "        </layoutColumns>\n    </layoutSections>\n"
             "    <layoutSections><label>D</label><layoutColumns/></layoutSections>\n"
             "    <layoutSections/>\n"
             "    <relatedLists><relatedList>R1</relatedList></relatedLists>\n"),
      layout("\r\n  <layoutSections><label>D</label></layoutSections>\r\n"
             "  <layoutSections><label>A</label><style>OneColumn</style></layoutSections>\r\n"
             "  <showHighlightsPanel>true</showHighlightsPanel>\r\n"),
      "<md:Layout xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "  <md:layoutSections><md:label>A</md:label><md:layoutColumns>"
      "<md:layoutItems><md:field>A1</md:field></md:layoutItems>"
      "</md:layoutColumns></md:layoutSections>\n"
      "</md:Layout>\n",
      // Both spellings are metadata elements here, so either source's elements read back.
      "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\" "
      "xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "  <md:layoutSections><md:label>A</md:label><md:layoutColumns>"
      "<md:layoutItems><md:field>A1</md:field></md:layoutItems>"
      "</md:layoutColumns></md:layoutSections>\n"
      "  <relatedLists><relatedList>R1</relatedList></relatedLists>\n"
      "</Layout>\n",
  };
  // Builds the selection in source order: every field of every column of every section, then every
  // related list.
  for (const std::string& source_text : {kSource, prefixed_source}) {
    const documents::LayoutModel source =
        documents::parse_layout_model("L", source_text, "source").value();
    std::vector<SelectedLayoutElement> all;
    for (const documents::LayoutSection& section : source.sections) {
      for (const auto& column : section.columns) {
        for (const documents::LayoutItem& item : column) {
          // Both sources hold only field items, so `std::get` always finds a field item here.
          all.push_back(layout_merger_field(std::get<documents::LayoutFieldItem>(item).field));
        }
      }
    }
    for (const documents::LayoutRelatedList& list : source.related_lists) {
      all.push_back(related(list.related_list));
    }
    // Takes indices 0, 2, 4 and so on. For `kSource`'s eight elements (A1, A2, B1, B2, D1, E1, R0,
    // R1), that gives A1, B1, D1 and R0.
    std::vector<SelectedLayoutElement> every_other;
    for (std::size_t i = 0; i < all.size(); i += 2) {
      every_other.push_back(all[i]);
    }
    for (const std::string& target : targets) {
      for (const auto& selection : {all, every_other}) {
        // A merge that cannot write an element into the target (a prefix that leaves it outside
        // the metadata namespace) is refused the same way either road.
        std::expected<std::string, LayoutMergeError> one_by_one = target;
        for (const SelectedLayoutElement& element : selection) {
          // After the first failure the error is kept and the remaining elements are skipped, so
          // refusals are compared too.
          if (one_by_one) {
            one_by_one = merge_layout_elements(*one_by_one, source, {element});
          }
        }
        auto at_once = merge_layout_elements(target, source, selection);
        // Passes when both texts are equal, or when both errors are equal.
        EXPECT_EQ(at_once, one_by_one) << "into\n" << target;
        // Every road into the default-namespace targets and the target that binds both
        // spellings succeeds for the unprefixed source.
        if (source_text == kSource && !target.starts_with("<md:")) {
          EXPECT_TRUE(at_once.has_value()) << at_once.error().message() << "\ninto\n" << target;
        }
      }
    }
  }
}

// Many elements placed beside each other in one merge: after the same item, after an item the
// merge itself wrote or replaced, at the head of a column twice, into lines shared with other
// elements, a name selected twice, and a last related list that shares its name with an earlier
// one. Each lands where merging the elements one at a time would put it.
TEST(LayoutMergerTest, NeighbouringElementsLandAsTheyWouldOneAtATime) {
  // Two items on one line, so an element placed after A1 has to be inserted in the middle of that
  // line.
  const std::string items_on_one_line =
      "<layoutItems><field>A1</field></layoutItems><layoutItems><field>Z9</field></layoutItems>";
  // The first target has a duplicated R1 and two items on one line. The second starts a column
  // with an empty-space item, has D's column open but empty, and already has R0. The third has
  // only B2 in section B, one empty open column and one self-closing column in A, and an unrelated
  // R9.
  const std::vector<std::string> targets = {
      layout("\n    <layoutSections><label>A</label><layoutColumns>" + items_on_one_line +
             "</layoutColumns></layoutSections>\n"
             "    <relatedLists><relatedList>R1</relatedList></relatedLists>"
             "<relatedLists><relatedList>R1</relatedList></relatedLists>\n"),
      layout("\n    <layoutSections>\n        <label>A</label>\n        <layoutColumns>\n"
             "            <layoutItems>\n                <emptySpace>true</emptySpace>\n"
             "            </layoutItems>\n            " +
             item("A2") +
             "\n        </layoutColumns>\n    </layoutSections>\n"
             "    <layoutSections>\n        <label>D</label>\n        <layoutColumns>\n"
             "        </layoutColumns>\n    </layoutSections>\n"
             "    <relatedLists><relatedList>R0</relatedList></relatedLists>\n"),
      layout("\n    <layoutSections>\n        <customLabel>true</customLabel>\n"
             "        <label>B &amp; &lt;C&gt;</label>\n        <layoutColumns>\n"
             "            " +
             item("B2") +
             "\n        </layoutColumns>\n    </layoutSections>\n"
             "    <layoutSections><label>A</label><layoutColumns>\n"
             "    </layoutColumns><layoutColumns/></layoutSections>\n"
             "    <relatedLists><relatedList>R9</relatedList></relatedLists>\n"),
  };
  // In the source's order, which is the order a merge places them in.
  const std::vector<std::vector<SelectedLayoutElement>> selections = {
      {layout_merger_field("A1"), layout_merger_field("A2"), layout_merger_field("A2"),
       related("R0"), related("R0"), related("R1")},
      {layout_merger_field("A1"), layout_merger_field("A2"), layout_merger_field("B1"),
       layout_merger_field("B2"), layout_merger_field("D1"), related("R0"), related("R1")},
      {layout_merger_field("A1"), layout_merger_field("A1"), layout_merger_field("B1"),
       layout_merger_field("B2"), related("R1")},
  };
  // One parsed source serves every target and selection.
  const documents::LayoutModel source = source_model();
  for (const std::string& target : targets) {
    for (const auto& selection : selections) {
      // The merge is rebuilt one element at a time, as in the previous test.
      std::expected<std::string, LayoutMergeError> one_by_one = target;
      for (const SelectedLayoutElement& element : selection) {
        if (one_by_one) {
          one_by_one = merge_layout_elements(*one_by_one, source, {element});
        }
      }
      // Unlike the previous test, every single-element merge here must succeed.
      ASSERT_TRUE(one_by_one.has_value()) << one_by_one.error().message() << "\ninto\n" << target;
      // Merging the whole selection at once must produce exactly the step-by-step text.
      EXPECT_EQ(merge_layout_elements(target, source, selection), one_by_one) << "into\n" << target;
    }
  }
}

TEST(LayoutMergerTest, ByteOrderMarksStayAndAnEmptyTargetGetsItsFirstSection) {
  // Two leading marks, which the merge must keep ahead of the declaration.
  const std::string marks = "\xEF\xBB\xBF\xEF\xBB\xBF";
  // The target has no sections, so D1 needs a new section. Source section D has only a label and
  // one column, so only those are written, right after the root's opening tag.
  auto merged =
      merge_layout_elements(marks + layout(""), source_model(), {layout_merger_field("D1")});
  ASSERT_TRUE(merged.has_value()) << merged.error().message();
  EXPECT_EQ(*merged, marks + layout("\n    <layoutSections>\n        <label>D</label>\n"
                                    "        <layoutColumns>\n            " +
                                    item("D1") +
                                    "\n        </layoutColumns>\n"
                                    "    </layoutSections>"));
}

TEST(LayoutMergerTest, FailuresNameTheElementOrTheReason) {
  const documents::LayoutModel source = source_model();
  // A1 exists in the source but `Nope` does not. The whole merge fails with the missing name, and
  // no partial result is returned.
  auto missing =
      merge_layout_elements(layout(""), source, {layout_merger_field("A1"), related("Nope")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "The selected layout element is missing from the source layout: Nope");
  // Only field items count: a related list's name is not a field.
  EXPECT_FALSE(merge_layout_elements(layout(""), source, {layout_merger_field("R0")}).has_value());
  // The unclosed `layoutSections` makes the target unparsable. The selection is empty, so the
  // failure comes from reading the target alone.
  auto broken = merge_layout_elements("<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\">"
                                      "<layoutSections></Layout>",
                                      source, {});
  ASSERT_FALSE(broken.has_value());
  // The error kind separates an unparsable target from the other failures.
  EXPECT_EQ(broken.error().kind, LayoutMergeError::Kind::UnparsableTarget);
  EXPECT_TRUE(broken.error().message().starts_with("Could not parse the target layout document: "))
      << broken.error().message();
}

// Copied layout elements carry no prefix: in a target whose elements are not in the metadata
// namespace without one they would land in another namespace, and a re-read would not find them.
TEST(LayoutMergerTest, ElementsOutsideTheMetadataNamespaceAreRefused) {
  // `detail` is the expected reason, both as the error's field and as the tail of its message.
  struct Case {
    std::string name;
    std::string target;
    documents::LayoutModel source;
    std::vector<SelectedLayoutElement> selection;
    std::string detail;
  };
  // Reaches the metadata namespace only through `md`, so unprefixed copies would fall outside it.
  const std::string prefixed_target =
      "<md:Layout xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "    <md:layoutSections>\n        <md:label>A</md:label>\n"
      "        <md:layoutColumns>\n            <md:layoutItems>\n"
      "                <md:field>A1</md:field>\n            </md:layoutItems>\n"
      "        </md:layoutColumns>\n    </md:layoutSections>\n</md:Layout>\n";
  // A source whose field A9 is `md`-prefixed. It parses into a model like any other.
  auto prefixed_source = documents::parse_layout_model(
      "Account-Account Layout",
      "<md:Layout xmlns:md=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "    <md:layoutSections>\n        <md:label>A</md:label>\n"
      "        <md:layoutColumns>\n            <md:layoutItems>\n"
      "                <md:field>A9</md:field>\n            </md:layoutItems>\n"
      "        </md:layoutColumns>\n    </md:layoutSections>\n</md:Layout>\n",
      "source");
  ASSERT_TRUE(prefixed_source.has_value());
  // The first three cases, a new field, an in-place replacement and a related list, are refused by
  // the prefix binding itself. In the last case the target's section rebinds `md` to another
  // namespace, so the copied prefixed element would land outside the metadata namespace. The
  // refusal then names the element.
  const std::vector<Case> cases = {
      {"a new field",
       prefixed_target,
       source_model(),
       {layout_merger_field("A2")},
       "the document binds the metadata namespace to the prefix md"},
      {"a field replaced in place",
       prefixed_target,
       source_model(),
       {layout_merger_field("A1")},
       "the document binds the metadata namespace to the prefix md"},
      {"a related list",
       prefixed_target,
       source_model(),
       {related("R0")},
       "the document binds the metadata namespace to the prefix md"},
      {"a prefixed source element whose prefix the target binds elsewhere",
       layout("\n    <layoutSections xmlns:md=\"urn:other\">\n        <label>A</label>\n"
              "        <layoutColumns>\n        </layoutColumns>\n    </layoutSections>\n"),
       *prefixed_source,
       {layout_merger_field("A9")},
       "the merged document does not hold the element A9 in the metadata namespace"},
  };
  for (const Case& c : cases) {
    // Labels any failure below with the case name.
    SCOPED_TRACE(c.name);
    auto merged = merge_layout_elements(c.target, c.source, c.selection);
    // The merged text is printed only when this assertion fails, which is exactly when `merged`
    // holds a value.
    ASSERT_FALSE(merged.has_value()) << *merged;
    // The error compares equal on both kind and detail.
    EXPECT_EQ(merged.error(),
              (LayoutMergeError{LayoutMergeError::Kind::UnwritableTarget, c.detail}));
    // The message is a fixed sentence followed by the detail.
    EXPECT_EQ(merged.error().message(),
              "The selected layout elements cannot be written into the target layout document: " +
                  c.detail);
  }
}

TEST(LayoutMergerTest, EscapesTheFiveMarkupCharacters) {
  // All five markup characters become entities, and an ampersand is escaped only once. The
  // multibyte UTF-8 sequence passes through byte for byte.
  EXPECT_EQ(escape_layout_xml_text("a&b<c>d\"e'f\xC3\xA9"),
            "a&amp;b&lt;c&gt;d&quot;e&apos;f\xC3\xA9");
}

} // namespace
} // namespace quillmark::merging
