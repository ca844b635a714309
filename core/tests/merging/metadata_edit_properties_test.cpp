// Properties every text-preserving edit keeps over real-shaped documents with comments, CR LF
// endings, references and byte-order marks: the result tokenizes, the bytes outside the changed
// region are the input's, and applying the edit again changes nothing.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "merging/layout_merger.h"
#include "merging/permission_merger.h"
#include "merging/release_gated_tags.h"
#include "merging/tracking_merger.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

// Sprinkled into every document on lines outside the elements an edit touches.
const std::vector<std::string> kKeepers = {"<!-- keep: a -->", "&#x41;&amp;", "<![CDATA[ <raw> ]]>",
                                           "<?pi keep?>"};

// Builds each test document in six shapes and checks four text edits on them: field tracking,
// release-gated tag removal, layout merging and permission merging. Each shape pairs zero, one or
// two byte-order marks with LF or CR LF endings. check_edit runs an edit once and requires four
// things of the result: it reads to the end with every element closed, it keeps the bytes before
// the first '<', it holds every keeper line byte for byte including its ending, and it is returned
// unchanged by a second run. Keepers sit on lines the edit has no reason to touch, so any
// reformatting of untouched text shows up as a lost line.
struct Variant {
  std::string marks;
  std::string line_ending;
};

// Three mark prefixes times two endings gives six variants.
std::vector<Variant> variants() {
  std::vector<Variant> all;
  for (const std::string marks : {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
    for (const std::string ending : {"\n", "\r\n"}) {
      all.push_back({marks, ending});
    }
  }
  return all;
}

// Lines joined by the variant's line ending, the last one without an ending.
std::string shaped(const Variant& variant, const std::vector<std::string>& lines) {
  // For example, the lines {"a", "b"} with CR LF become "a\r\nb". A trailing "" in the list
  // therefore gives the document a final line ending.
  std::string text = variant.marks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size()) {
      text += variant.line_ending;
    }
  }
  return text;
}

// A failed read means the text does not tokenize. An end of input counts as success only when the
// reader's depth is back at 0, so a document with unclosed elements fails.
bool tokenizes(std::string_view text) {
  xml::PullReader reader(text);
  while (true) {
    auto event = reader.next();
    if (!event) {
      return false;
    }
    if (!event->has_value()) {
      return reader.depth() == 0;
    }
  }
}

// The whole line (with its line ending) that holds the piece.
std::string_view line_of(std::string_view text, std::string_view piece) {
  // The line runs from just after the previous '\n' (or the text start) through the next '\n'
  // inclusive. For "x\n  <e/>\r\ny" and the piece "<e/>", that gives "  <e/>\r\n", which carries
  // the CR of a CR LF line.
  const std::size_t at = text.find(piece);
  const std::size_t start =
      text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
  const std::size_t feed = text.find('\n', at);
  const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
  return text.substr(start, end - start);
}

void check_edit(const std::string& name, const std::string& input,
                const std::function<std::string(const std::string&)>& edit) {
  const std::string once = edit(input);
  EXPECT_TRUE(tokenizes(once)) << name;
  // Every document here starts with '<' after its marks, so this prefix is exactly the byte-order
  // marks, and the edit must keep them.
  EXPECT_TRUE(once.starts_with(input.substr(0, input.find('<')))) << name;
  for (const std::string& keeper : kKeepers) {
    // The whole line is searched for, with its indentation and ending, so a keeper that survives
    // but is reindented or re-ended still fails.
    EXPECT_NE(once.find(line_of(input, keeper)), std::string::npos) << name << " changed the "
                                                                    << "line of " << keeper;
  }
  EXPECT_EQ(edit(once), once) << name << " is not idempotent";
}

std::string root_open(std::string_view root) {
  return fmt::format("<{} xmlns=\"http://soap.sforce.com/2006/04/metadata\">", root);
}

TEST(MetadataEditPropertiesTest, EveryEditKeepsTheBytesOutsideItsElements) {
  for (const Variant& v : variants()) {
    const std::string field = shaped(
        v, {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", root_open("CustomField"),
            "    " + kKeepers[0], "    <label>" + kKeepers[1] + "</label>",
            "    <description>" + kKeepers[2] + "</description>", "    " + kKeepers[3],
            "    <trackHistory>false</trackHistory>", "    <type>Text</type>", "</CustomField>"});
    check_edit("tracking", field, [](const std::string& text) {
      return merge_field_tracking(text, true, true).value();
    });

    const std::string gated = shaped(v, {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                         root_open("ExpressionSetDefinition"), "    " + kKeepers[0],
                                         "    <label>" + kKeepers[1] + "</label>",
                                         "    <usageSubtype>RevenueCloud</usageSubtype>",
                                         "    <description>" + kKeepers[2] + "</description>",
                                         "    " + kKeepers[3], "</ExpressionSetDefinition>", ""});
    check_edit("release gated", gated, [](const std::string& text) {
      auto removed = strip_release_gated_tags(text, "ExpressionSetDefinition").value();
      // When nothing is removed, the input is returned as it stands, which is what a second run
      // must see after the first run has stripped the tag.
      return removed ? removed->text : text;
    });

    const std::string source_layout = shaped(
        v, {root_open("Layout"), "<layoutSections><label>S</label><layoutColumns>",
            "<layoutItems><field>A</field></layoutItems>",
            "<layoutItems><field>B</field></layoutItems>", "</layoutColumns></layoutSections>",
            "<relatedLists><relatedList>R</relatedList></relatedLists>", "</Layout>"});
    const documents::LayoutModel model =
        documents::parse_layout_model("L", source_layout, "source").value();
    // kKeepers[1] and kKeepers[2] share one line with a second section, so the merge must add A's
    // siblings and the related list without rewriting that section's line.
    const std::string target_layout = shaped(
        v, {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", root_open("Layout"), "    " + kKeepers[0],
            "    <layoutSections>", "        <label>S</label>", "        <layoutColumns>",
            "            <layoutItems><field>A</field><behavior>Edit</behavior></layoutItems>",
            "        </layoutColumns>", "    </layoutSections>",
            "    <layoutSections><label>" + kKeepers[1] + "</label>" + kKeepers[2] +
                "</layoutSections>",
            "    " + kKeepers[3], "    <showHighlightsPanel>true</showHighlightsPanel>",
            "</Layout>", ""});
    check_edit("layout", target_layout, [&](const std::string& text) {
      return merge_layout_elements(text, model,
                                   {{LayoutElementKind::Field, "A"},
                                    {LayoutElementKind::Field, "B"},
                                    {LayoutElementKind::RelatedList, "R"}})
          .value();
    });

    // The permission merge writes its result without byte-order marks, so it is given none.
    const std::string profile = shaped(
        v,
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", root_open("Profile"), "    " + kKeepers[0],
         "    <classAccesses><apexClass>C</apexClass><enabled>false</enabled></classAccesses>",
         "    <description>" + kKeepers[1] + kKeepers[2] + "</description>", "    " + kKeepers[3],
         "    <userLicense>Salesforce</userLicense>", "</Profile>"});
    check_edit("permission", profile.substr(v.marks.size()), [](const std::string& text) {
      const documents::PermissionDocument source{
          {domain::PermissionContainerKind::Profile, "P"},
          {},
          "",
          {{domain::ApexClassSubject{"C"}, domain::EnabledAccess{true}},
           {domain::TabSubject{"T"}, domain::TabAccess{domain::TabVisibility::Visible}}},
          {}};
      // The target starts as a copy of the source, then takes the document text under test and
      // drops its grants, so everything C and T receive must come from the source.
      documents::PermissionDocument target = source;
      target.text = text;
      target.grants.clear();
      domain::FlsSelection selection;
      selection.other_subjects = {domain::ApexClassSubject{"C"}, domain::TabSubject{"T"}};
      auto merged = merge_permission_document(source, target, selection, domain::FlsMode::ALL);
      // When the merge reports no document to write, the text is returned unchanged, which keeps
      // the second run a no-op.
      return merged.value().merged_document ? merged->merged_document->text : text;
    });
  }
}

} // namespace
} // namespace quillmark::merging
