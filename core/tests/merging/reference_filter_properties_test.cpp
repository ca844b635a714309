// Properties of the reference filters over generated real-shaped documents: the result reads
// again, it differs from the input only by the cut blocks and the blanks and line breaks beside
// them, and filtering the result again changes nothing.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../documents/fixture_text.h"
#include "documents/byte_order_marks.h"
#include "merging/context_definition_filter.h"
#include "merging/permission_set_group_filter.h"
#include "merging/profile_reference_filter.h"
#include "merging/reference_cut.h"
#include "merging/user_permission_filter.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

// Each property test generates this many documents from a fixed seed, so a failure repeats run
// after run, and each EXPECT streams the failing text.
constexpr int kDocuments = 200;

// Writes a document line by line with the shapes metadata files take in the wild.
class DocumentBuilder {
 public:
  // The constructor and child() draw from the shared generator in a fixed order, so adding or
  // moving a pick() call changes every document that follows from a given seed.
  explicit DocumentBuilder(std::mt19937& random) : random_(random) {
    eol_ = pick(2) == 0 ? "\r\n" : "\n";
    // One document in four starts with one or two byte-order marks, since pick(2) + 1 is 1 or 2.
    if (pick(4) == 0) {
      for (std::size_t i = 0, n = pick(2) + 1; i < n; ++i) {
        text_ += "\xEF\xBB\xBF";
      }
    }
    text_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + eol_;
  }

  // Uniform over 0 to n - 1. Each caller passes a constant of 2 or more, so the range is never
  // empty.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  // One child of the root: usually alone on an indented line, sometimes after other markup.
  void child(const std::string& element) {
    // The empty indent lets an element start in column 0, so the filters cannot count on leading
    // blanks before a block.
    static const std::string kIndents[] = {"    ", "\t", "  ", ""};
    // The noise holds a comment, entity and character references and a CDATA section with
    // markup-like text. Readers must pass over all of these without taking them for blocks or
    // names.
    static const std::string kNoise[] = {
        "<!-- note &amp; more -->", "<description>R&amp;D &#233; <![CDATA[<x>]]></description>",
        "<label>A &lt; B</label>", "<custom>false</custom>"};
    text_ += kIndents[pick(4)];
    // One child in four has noise in front of it on the same line, so its block does not start the
    // line and a cut must leave that noise in place.
    if (pick(4) == 0) {
      text_ += kNoise[pick(4)];
    }
    text_ += element;
    // Trailing blanks after the block, before the line break, test whether a cut leaves whitespace
    // that it should have taken.
    if (pick(5) == 0) {
      text_ += "  ";
    }
    text_ += eol_;
    // A whole noise line after the child gives a kept line next to a cut one.
    if (pick(4) == 0) {
      text_ += kNoise[pick(4)] + eol_;
    }
  }

  const std::string& eol() const { return eol_; }
  // The line break after the root end tag is added only half the time, so files that end right at
  // '>' are covered as well.
  std::string finish(std::string_view close) {
    text_ += close;
    if (pick(2) == 0) {
      text_ += eol_;
    }
    return text_;
  }

  // text_ is public so each test can append its own root start tag between the prolog and the
  // children.
  std::string text_;

 private:
  // A reference to the test's generator, so documents built in turn keep drawing from one sequence
  // and differ. The generator must outlive the builder.
  std::mt19937& random_;
  std::string eol_;
};

// True when `output` is `reference` with only blanks and line breaks taken out.
bool differs_only_by_deleted_blanks(std::string_view reference, std::string_view output) {
  // The reference is walked once: each of its bytes either matches the next byte of output or is a
  // blank that output dropped. E.g. reference "a \nb" with output "ab" gives true; output "ba"
  // gives false. Output must also be used up to the end.
  std::size_t j = 0;
  for (char c : reference) {
    if (j < output.size() && output[j] == c) {
      ++j;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  return j == output.size();
}

// The input without the given blocks' own bytes.
std::string without_blocks(std::string_view text, std::vector<CutRange> blocks) {
  // cut_ranges takes out exactly the blocks' bytes. differs_only_by_deleted_blanks then lets the
  // filter also remove the blanks and line breaks around them, and nothing else.
  return cut_ranges(text, blocks);
}

TEST(ReferenceFilterProperties, UserPermissionFilter) {
  std::mt19937 random(7);
  // "R&amp;D" is escaped text that reads as R&D, which is how it is written in the cut set below;
  // a match only happens on the decoded value.
  const std::string names[] = {"ApiEnabled", "ViewSetup", "R&amp;D", "ModifyAllData"};
  for (int n = 0; n < kDocuments; ++n) {
    DocumentBuilder doc(random);
    doc.text_ += R"(<PermissionSet xmlns="http://soap.sforce.com/2006/04/metadata">)" + doc.eol();
    for (std::size_t i = 0, count = doc.pick(6); i < count; ++i) {
      const std::string& name = names[doc.pick(4)];
      // Half the blocks sit on one line and half span three lines with their own indentation, so
      // cuts run both within a line and across lines.
      doc.child(doc.pick(2) == 0 ? "<userPermissions><enabled>true</enabled><name>" + name +
                                       "</name></userPermissions>"
                                 : "<userPermissions>" + doc.eol() + "        <name>" + name +
                                       "</name>" + doc.eol() + "    </userPermissions>");
    }
    const std::string text = doc.finish("</PermissionSet>");
    const std::set<std::string> cut = {"ViewSetup", "R&D"};
    auto result = filter_user_permissions(text, cut);
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string_view body = documents::skip_byte_order_marks(text);
    auto blocks = read_user_permission_blocks(body);
    ASSERT_TRUE(blocks.has_value());
    std::vector<CutRange> removed;
    // Every block whose name is cut is expected to go, duplicates included.
    for (const auto& block : *blocks) {
      if (cut.contains(block.name)) {
        removed.push_back({block.start, block.end});
      }
    }
    // The marks are the bytes that skip_byte_order_marks passed over; their length is text.size()
    // - body.size(), e.g. 3 for one mark or 6 for two.
    const std::string marks(text.substr(0, text.size() - body.size()));
    EXPECT_TRUE(differs_only_by_deleted_blanks(marks + without_blocks(body, removed), result->text))
        << text;
    // Filtering the output again must change nothing and report no names, because no cut name is
    // left in it.
    auto again = filter_user_permissions(result->text, cut);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, result->text);
    EXPECT_TRUE(again->removed_names.empty());
  }
}

TEST(ReferenceFilterProperties, ProfileReferenceFilter) {
  std::mt19937 random(11);
  // Invoice&#95;Service decodes to the Invoice_Service named in leave_out. Account.Phone and
  // standard-Account are never left out. The layout assignment goes only through its record type.
  const std::string sections[] = {
      "<fieldPermissions><editable>true</editable><field>Account.Rating</field></fieldPermissions>",
      "<fieldPermissions><field>Account.Phone</field></fieldPermissions>",
      "<classAccesses><apexClass>Invoice&#95;Service</apexClass></classAccesses>",
      "<layoutAssignments><layout>Account-Layout</layout><recordType>Account.Business</recordType>"
      "</layoutAssignments>",
      "<tabSettings><tab>standard-Account</tab></tabSettings>"};
  const documents::PermissionReferencesByKind leave_out = {
      {documents::PermissionReferenceKind::Field, {"Account.Rating"}},
      {documents::PermissionReferenceKind::RecordType, {"Account.Business"}},
      {documents::PermissionReferenceKind::ApexClass, {"Invoice_Service"}}};
  for (int n = 0; n < kDocuments; ++n) {
    DocumentBuilder doc(random);
    doc.text_ += R"(<Profile xmlns="http://soap.sforce.com/2006/04/metadata">)" + doc.eol();
    for (std::size_t i = 0, count = doc.pick(7); i < count; ++i) {
      doc.child(sections[doc.pick(5)]);
    }
    const std::string text = doc.finish("</Profile>");
    auto result = filter_profile_references(text, leave_out);
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string_view body = documents::skip_byte_order_marks(text);
    auto blocks = documents::read_permission_reference_blocks(body);
    ASSERT_TRUE(blocks.has_value());
    std::vector<CutRange> removed;
    // A block goes whole when any one of its references is left out; the break adds each block's
    // range once even if several of its references match.
    for (const auto& block : *blocks) {
      for (const auto& reference : block.references) {
        const auto names = leave_out.find(reference.kind);
        if (names != leave_out.end() && names->second.contains(reference.name)) {
          removed.push_back({block.start, block.end});
          break;
        }
      }
    }
    const std::string marks(text.substr(0, text.size() - body.size()));
    EXPECT_TRUE(differs_only_by_deleted_blanks(marks + without_blocks(body, removed), result->text))
        << text;
    auto again = filter_profile_references(result->text, leave_out);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, result->text);
    // On the second pass the total counts only what the first pass kept, since every left-out
    // reference is already gone.
    EXPECT_EQ(again->total_references, result->kept_references);
  }
}

TEST(ReferenceFilterProperties, PermissionSetGroupFilter) {
  std::mt19937 random(13);
  const std::string entries[] = {"<permissionSets>Sales</permissionSets>",
                                 "<permissionSets> Gone </permissionSets>",
                                 "<mutingPermissionSets>Gone</mutingPermissionSets>",
                                 "<permissionSets>ns__Managed</permissionSets>"};
  for (int n = 0; n < kDocuments; ++n) {
    DocumentBuilder doc(random);
    doc.text_ +=
        R"(<PermissionSetGroup xmlns="http://soap.sforce.com/2006/04/metadata">)" + doc.eol();
    for (std::size_t i = 0, count = doc.pick(6); i < count; ++i) {
      doc.child(entries[doc.pick(4)]);
    }
    const std::string text = doc.finish("</PermissionSetGroup>");
    auto result = filter_permission_set_group(text, {"Sales"}, true, false);
    ASSERT_TRUE(result.has_value()) << result.error();
    // No "Gone" entry may survive in any document, whatever its padding or element.
    EXPECT_EQ(result->text.find("Gone"), std::string::npos) << text;
    // Every byte that is not a removed entry's own survives in order.
    std::string reference(text);
    for (const std::string_view entry : {entries[1], entries[2]}) {
      // Each find starts again at the beginning, because erasing shifts the later bytes down.
      for (std::size_t at; (at = reference.find(entry)) != std::string::npos;) {
        reference.erase(at, entry.size());
      }
    }
    EXPECT_TRUE(differs_only_by_deleted_blanks(reference, result->text)) << text;
    auto again = filter_permission_set_group(result->text, {"Sales"}, true, false);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, result->text);
  }
}

TEST(ReferenceFilterProperties, ContextDefinitionFilter) {
  std::mt19937 random(17);
  // The two entries differ only in their query attribute. named gives "account" and "name" in
  // lower case, yet the gone entry must be cut, so the match does not depend on letter case.
  const std::string gone =
      "<contextAttrHydrationDetails><objectName>Account</objectName><queryAttribute>Name"
      "</queryAttribute></contextAttrHydrationDetails>";
  const std::string kept =
      "<contextAttrHydrationDetails><objectName>Account</objectName><queryAttribute>Phone"
      "</queryAttribute></contextAttrHydrationDetails>";
  // The first member names the object and field pair to cut; the other members of the call and of
  // this value are left empty.
  const documents::ContextReferences named{{{"account", "name"}}, {}};
  for (int n = 0; n < kDocuments; ++n) {
    DocumentBuilder doc(random);
    doc.text_ +=
        R"(<ContextDefinition xmlns="http://soap.sforce.com/2006/04/metadata">)" + doc.eol();
    for (std::size_t i = 0, count = doc.pick(5); i < count; ++i) {
      switch (doc.pick(3)) {
      case 0:
        doc.child(gone);
        break;
      case 1:
        doc.child(kept);
        break;
      default:
        // The kept entry nested in a mapping adds nested markup; the reference keeps it, so
        // nothing inside a kept mapping may change.
        doc.child("<contextNodeMappings><object>Order</object>" + kept + "</contextNodeMappings>");
      }
    }
    const std::string text = doc.finish("</ContextDefinition>");
    auto result = filter_context_definition(text, {}, {}, named);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::string reference(text);
    for (std::size_t at; (at = reference.find(gone)) != std::string::npos;) {
      reference.erase(at, gone.size());
    }
    EXPECT_TRUE(differs_only_by_deleted_blanks(reference, result->text)) << text;
    auto again = filter_context_definition(result->text, {}, {}, named);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, result->text);
    // After the second pass the filter has no retry message to give.
    EXPECT_EQ(format_context_definition_retry_message(*again), std::nullopt);
  }
}

// What each filter makes of one document: the edited text, or its failure.
struct FilterUnderTest {
  // The name is the key filter_named looks up; it is also printed in failure messages.
  std::string_view name;
  // run gives the edited text, or the failure description of the filter it wraps.
  std::function<std::expected<std::string, std::string>(std::string_view)> run;
};

// Drops the counts and lists of a filter result and keeps only its text or its error, so filters
// with different result types share one signature.
template <typename Result>
std::expected<std::string, std::string> filtered_text(std::expected<Result, std::string> result) {
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  return std::move(result->text);
}

// Every filter, cutting what the documents below name.
const std::vector<FilterUnderTest>& filters_under_test() {
  // Built once on first use; each lambda holds the arguments the documents in the tests below are
  // written against.
  static const std::vector<FilterUnderTest> filters = {
      {"user permissions",
       [](std::string_view text) {
         return filtered_text(filter_user_permissions(text, {"ViewSetup", "ApiEnabled"}));
       }},
      {"user permission listing",
       [](std::string_view text) -> std::expected<std::string, std::string> {
         auto names = list_document_user_permissions(text);
         if (!names) {
           return std::unexpected(std::move(names.error()));
         }
         return std::string();
       }},
      {"profile references",
       [](std::string_view text) {
         return filtered_text(filter_profile_references(
             text,
             {{documents::PermissionReferenceKind::ApexClass, {"InvoiceService", "A", "B"}}}));
       }},
      {"permission set group",
       [](std::string_view text) {
         return filtered_text(filter_permission_set_group(text, {"PS1"}, true, true));
       }},
      {"context definition",
       [](std::string_view text) {
         return filtered_text(filter_context_definition(
             text, {}, {}, documents::ContextReferences{{{"Account", "Name"}}, {"A", "B"}}));
       }},
  };
  return filters;
}

// Linear search by exact name; nullptr for an unknown name, which each caller turns into a failed
// ASSERT_NE.
const FilterUnderTest* filter_named(std::string_view name) {
  for (const FilterUnderTest& filter : filters_under_test()) {
    if (filter.name == name) {
      return &filter;
    }
  }
  return nullptr;
}

// A document cut off anywhere after its root start tag (a partial write, a truncated checkout)
// must not come back filtered: deployed again, it would be a document that lost its tail.
TEST(ReferenceFilterProperties, EveryCutOffPrefixOfAFixtureIsRefused) {
  // Each fixture lists the filters it is run through; each filter must accept the whole fixture
  // before its prefixes are tried.
  const std::pair<std::string_view, std::vector<std::string_view>> fixtures[] = {
      {"permission_refs_profile.xml",
       {"user permissions", "user permission listing", "profile references"}},
      {"permission_set_all_grants.xml", {"user permissions", "user permission listing"}},
      {"permission_profile_all_grants.xml", {"user permissions", "profile references"}},
      {"permission_set_group_entries.xml", {"permission set group"}},
      {"context_definition_items.xml", {"context definition"}},
  };
  for (const auto& [fixture, names] : fixtures) {
    const std::string text = documents::testing::fixture_text(fixture);
    // The fixtures start with an XML prolog, so the root start tag is the first '<' after "?>".
    const std::size_t root = text.find('<', text.find("?>") + 2);
    const std::size_t open_end = text.find('>', root) + 1;
    // open_end is one past the root start tag and close_end one past the last '>', so the loop
    // tries every prefix from the bare start tag up to one that lacks only the final '>' of the
    // root end tag.
    const std::size_t close_end = text.rfind('>') + 1;
    for (const std::string_view name : names) {
      const FilterUnderTest* filter = filter_named(name);
      ASSERT_NE(filter, nullptr) << name;
      // The whole text must pass first, so a refused prefix shows the cut caused the failure and
      // not the fixture.
      auto whole = filter->run(text);
      ASSERT_TRUE(whole.has_value()) << name << " " << fixture << ": " << whole.error();
      for (std::size_t size = open_end; size < close_end; ++size) {
        const std::string_view prefix = std::string_view(text).substr(0, size);
        EXPECT_FALSE(filter->run(prefix).has_value())
            << name << " accepts " << fixture << " cut after byte " << size << ": ..."
            << prefix.substr(prefix.size() - std::min<std::size_t>(prefix.size(), 40));
      }
    }
  }
}

// An end tag after the root closes nothing: the editors say so in the tokenizer's own words,
// and the context definition reader in its own, not as a document left open.
TEST(ReferenceFilterProperties, AStrayEndTagAfterTheRootIsNamedAsSuch) {
  // Builds a closed root followed by a second end tag of the same name, so the document would be
  // complete without the last tag.
  const auto stray = [](std::string_view root, std::string_view body) {
    return fmt::format("<{} xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n{}\n</{}>\n</{}>",
                       root, body, root, root);
  };
  // Runs the pull reader to the end and returns its failure description. "no failure" marks a
  // reader that accepted the text, and it would never equal a filter's error.
  const auto tokenizer_text = [](std::string_view text) {
    xml::PullReader reader(text);
    xml::Event event;
    while (reader.next_into(event)) {
    }
    return reader.failure() ? reader.failure()->description : std::string("no failure");
  };
  struct Case {
    std::string_view filter;
    std::string text;
    // Empty: the tokenizer's own description.
    std::string_view expected;
  };
  // An empty expected means the filter must pass on the tokenizer's own description; only the
  // context definition gives its own constant.
  const Case cases[] = {
      {"user permissions",
       stray("PermissionSet", "<userPermissions><name>ViewSetup</name></userPermissions>"), ""},
      {"user permission listing", stray("Profile", ""), ""},
      {"permission set group", stray("PermissionSetGroup", "<permissionSets>PS1</permissionSets>"),
       ""},
      {"context definition",
       stray("ContextDefinition", "<contextNodeMappings><object>A</object></contextNodeMappings>"),
       documents::kContextClosesUnopened},
  };
  for (const Case& c : cases) {
    const FilterUnderTest* filter = filter_named(c.filter);
    ASSERT_NE(filter, nullptr) << c.filter;
    auto result = filter->run(c.text);
    ASSERT_FALSE(result.has_value()) << c.filter;
    const std::string expected =
        c.expected.empty() ? tokenizer_text(c.text) : std::string(c.expected);
    EXPECT_EQ(result.error(), expected) << c.filter;
  }
}

// Cuts are made from the last block to the first, each on the text the later ones left: a line
// whose blocks are all cut goes whole, with no empty line left where it stood.
TEST(ReferenceFilterProperties, ALineWhoseBlocksAreAllCutGoesWhole) {
  // Lines go between the root start tag and a label line, so document(root, "", eol) is exactly
  // the text with that line gone, line break included.
  const auto document = [](std::string_view root, std::string_view lines, std::string_view eol) {
    return fmt::format(
        "<{} xmlns=\"http://soap.sforce.com/2006/04/metadata\">{}{}    <label>L</label>{}</{}>",
        root, eol, lines, eol, root);
  };
  struct Case {
    std::string_view filter;
    std::string_view root;
    std::string line;
  };
  // Each line has only blocks that its filter's arguments in filters_under_test cut. For the group
  // filter that means PS2, PS3 and the muting PS4, with only PS1 kept.
  const Case cases[] = {
      {"user permissions", "PermissionSet",
       "    <userPermissions><name>ViewSetup</name></userPermissions>"
       "<userPermissions><name>ApiEnabled</name></userPermissions>"},
      {"profile references", "Profile",
       "\t<classAccesses><apexClass>A</apexClass></classAccesses>"
       "<classAccesses><apexClass>B</apexClass></classAccesses>"},
      {"permission set group", "PermissionSetGroup",
       "  <permissionSets>PS2</permissionSets><permissionSets>PS3</permissionSets>"
       "<mutingPermissionSets>PS4</mutingPermissionSets>"},
      {"context definition", "ContextDefinition",
       "    <contextNodeMappings><object>A</object></contextNodeMappings>"
       "<contextNodeMappings><object>B</object></contextNodeMappings>"},
  };
  for (const Case& c : cases) {
    const FilterUnderTest* filter = filter_named(c.filter);
    ASSERT_NE(filter, nullptr) << c.filter;
    // Both endings are tried, so with CR LF the CR must go together with the LF.
    for (const std::string_view eol : {"\n", "\r\n"}) {
      auto result = filter->run(document(c.root, c.line + std::string(eol), eol));
      ASSERT_TRUE(result.has_value()) << c.filter << ": " << result.error();
      EXPECT_EQ(*result, document(c.root, "", eol)) << c.filter;
    }
  }
}

} // namespace
} // namespace quillmark::merging
