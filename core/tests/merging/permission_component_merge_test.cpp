// The per-container permission merge: which containers are merged, written new or left alone,
// the text of a new permission set, and the failures that end the whole operation.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/permission_reader.h"
#include "merging/permission_component_merge.h"

namespace quillmark::merging {
namespace {

using namespace domain;

// Tests merge_permission_component, which maps container keys to their source and target texts and
// returns only the containers it writes, either merged into the target or created new. The tests
// also cover write_new_permission_set, which builds a fresh permission set from a source, and
// escape_permission_xml_text. container() and field_block() assemble the documents, and the
// failure tests expect any one bad container to make the whole call return a single
// PermissionTransferError with no partial result.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// For example, a Profile with no children becomes the declaration, then an opening Profile root in
// the metadata namespace, a newline, and "</Profile>\n".
std::string container(PermissionContainerKind kind, std::string_view children) {
  const std::string_view root = documents::permission_kind_name(kind);
  return fmt::format("{}<{} xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n{}</{}>\n",
                     kDeclaration, root, children, root);
}

// readable is always true, so two blocks for the same field differ only in editable.
std::string field_block(std::string_view field, bool editable) {
  return fmt::format("    <fieldPermissions>\n        <editable>{}</editable>\n"
                     "        <field>{}</field>\n        <readable>true</readable>\n"
                     "    </fieldPermissions>\n",
                     editable ? "true" : "false", field);
}

const documents::PermissionComponentKey kSales{PermissionContainerKind::PermissionSet, "Sales"};
const documents::PermissionComponentKey kAdmin{PermissionContainerKind::Profile, "Admin"};
const std::set<PermissionSubject> kAmount{FieldSubject{"Invoice__c", "Amount__c"}};

TEST(PermissionComponentMerge, MergesMatchesCreatesPermissionSetsAndLeavesTheRestAlone) {
  const std::string editable = field_block("Invoice__c.Amount__c", true);
  const std::string read_only = field_block("Invoice__c.Amount__c", false);
  const std::string sales_source =
      container(PermissionContainerKind::PermissionSet, "    <label>Sales</label>\n" + editable);
  const PermissionComponentTexts sources{
      {kSales, sales_source},
      // Packaged: neither merged nor created, though the target lacks it.
      {{PermissionContainerKind::PermissionSet, "ns__Access"}, sales_source},
      // Full names match exactly: this one is new to the target, which has "sales".
      {{PermissionContainerKind::PermissionSet, "SALES"}, sales_source},
      // Grants nothing the target lacks: nothing to write, so nothing is created.
      {{PermissionContainerKind::PermissionSet, "Idle"},
       container(PermissionContainerKind::PermissionSet, "    <label>Idle</label>\n")},
      {kAdmin, container(PermissionContainerKind::Profile, editable)},
      // Profiles are never created.
      {{PermissionContainerKind::Profile, "Custom"},
       container(PermissionContainerKind::Profile, editable)},
  };
  const std::string sales_target =
      container(PermissionContainerKind::PermissionSet,
                "    <!-- kept -->\n    <label>Sales</label>\n" + read_only);
  // Admin's target already grants exactly what its source grants, so the merge leaves it out of
  // the result.
  const std::string admin_target = container(PermissionContainerKind::Profile, editable);
  const PermissionComponentTexts targets{
      {kSales, sales_target},
      {{PermissionContainerKind::PermissionSet, "sales"}, sales_target},
      {kAdmin, admin_target},
  };

  auto merged = merge_permission_component(sources, targets, kAmount, FlsMode::ALL);
  ASSERT_TRUE(merged.has_value());
  // Sales keeps its comment and label and gets the editable block in place of the read-only one.
  // SALES is written new, with the granted block ahead of the label. Neither "sales", which has no
  // source, nor any container left unchanged or not created appears.
  EXPECT_EQ(merged.value(),
            (PermissionComponentTexts{
                {kSales, container(PermissionContainerKind::PermissionSet,
                                   "    <!-- kept -->\n    <label>Sales</label>\n" + editable)},
                {{PermissionContainerKind::PermissionSet, "SALES"},
                 container(PermissionContainerKind::PermissionSet,
                           editable + "    <label>Sales</label>\n")},
            }));
}

// With no sources there is nothing to merge, so even NONE, which fails on a matching pair below,
// returns an empty result.
TEST(PermissionComponentMerge, AnEmptySourceCollectionMergesNothingWhateverTheMode) {
  for (const FlsMode mode : {FlsMode::NONE, FlsMode::ADDITIVE, FlsMode::ALL}) {
    auto merged = merge_permission_component(
        {}, {{kSales, container(PermissionContainerKind::PermissionSet, "")}}, kAmount, mode);
    ASSERT_TRUE(merged.has_value());
    EXPECT_TRUE(merged->empty());
  }
}

TEST(PermissionComponentMerge, FailuresEndTheWholeOperation) {
  const std::string good =
      container(PermissionContainerKind::PermissionSet, field_block("Invoice__c.Amount__c", true));
  // "maybe" is not a Boolean, so reading fails on the editable flag.
  const std::string unreadable = container(PermissionContainerKind::PermissionSet,
                                           "    <fieldPermissions><editable>maybe</editable>"
                                           "<field>Invoice__c.Amount__c</field>"
                                           "<readable>true</readable></fieldPermissions>\n");
  const documents::PermissionComponentKey later{PermissionContainerKind::PermissionSet, "Zeta"};
  struct Case {
    std::string_view name;
    PermissionComponentTexts sources;
    PermissionComponentTexts targets;
    FlsMode mode;
    std::string message;
  };
  // Each message names the container's kind and full name. The last case fails because the
  // target's root is a PermissionSet under a Profile key.
  const Case cases[] = {
      {"mode NONE with a matching pair",
       {{kSales, good}},
       {{kSales, good}},
       FlsMode::NONE,
       "FLS mode does not transfer field-level security"},
      // The first container would merge; its result is dropped with the failure.
      {"unreadable source after a merged one",
       {{kSales, good}, {later, unreadable}},
       {{kSales, container(PermissionContainerKind::PermissionSet, "")}},
       FlsMode::ALL,
       "Invalid 'editable' Boolean in PermissionSet 'Zeta'"},
      {"unreadable target",
       {{kSales, good}},
       {{kSales, unreadable}},
       FlsMode::ADDITIVE,
       "Invalid 'editable' Boolean in PermissionSet 'Sales'"},
      {"target of the other kind",
       {{kAdmin, container(PermissionContainerKind::Profile, "")}},
       {{kAdmin, container(PermissionContainerKind::PermissionSet, "")}},
       FlsMode::ALL,
       "Expected Profile metadata for Profile 'Admin'"},
  };
  for (const Case& c : cases) {
    auto merged = merge_permission_component(c.sources, c.targets, kAmount, c.mode);
    ASSERT_FALSE(merged.has_value()) << c.name;
    EXPECT_EQ(merged.error(), PermissionTransferError::message(c.message)) << c.name;
  }
}

// The target is read once for both its grants and the document the merge edits: a failure
// anywhere in it, after entries already read, is the one the permission reader reports, and a
// document the reader accepts but the merge cannot edit fails in the merge's words.
TEST(PermissionComponentMerge, ATargetThatFailsPartWayIsNamedAndNothingIsMerged) {
  const std::string read_only = field_block("Invoice__c.Amount__c", false);
  // The root is opened and one read-only entry written, but the document is never closed. It
  // serves as the cut-off case and as the prefix of the broken-markup case.
  const std::string open =
      fmt::format("{}<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n{}",
                  kDeclaration, read_only);
  struct Case {
    std::string_view name;
    std::string target;
    // Empty: what the permission reader says of the target.
    std::string message;
  };
  const Case cases[] = {
      {"broken markup after the entry",
       fmt::format("{}    <label>a</labl>\n</PermissionSet>\n", open), ""},
      {"cut off after the entry", open, ""},
      {"entry listed twice, the second written with a reference",
       container(PermissionContainerKind::PermissionSet,
                 read_only + field_block("Invoice__c.Amount&#95;_c", true)),
       ""},
      {"bad flag after the entry",
       container(PermissionContainerKind::PermissionSet,
                 read_only + "    <objectPermissions><allowRead>yes</allowRead>"
                             "<object>Invoice__c</object></objectPermissions>\n"),
       ""},
      {"doctype", "<!DOCTYPE x>" + container(PermissionContainerKind::PermissionSet, read_only),
       "doctype is not allowed in PermissionSet 'Sales'"},
      {"no root element", fmt::format("{}<!-- nothing -->\n", kDeclaration), ""},
      {"an empty-element root",
       "<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\"/>",
       "permission metadata has no root element"},
  };
  const PermissionComponentTexts sources{
      {kSales, container(PermissionContainerKind::PermissionSet,
                         field_block("Invoice__c.Amount__c", true))}};
  for (const Case& c : cases) {
    // An empty message takes the reader's own error for the same target. The assert first makes
    // sure the reader really rejects it, so the case cannot pass with an empty expected message.
    std::string expected = c.message;
    if (expected.empty()) {
      auto read = documents::read_permission_entries(c.target, kSales);
      ASSERT_FALSE(read.has_value()) << c.name;
      expected = read.error();
    }
    auto merged = merge_permission_component(sources, {{kSales, c.target}}, kAmount, FlsMode::ALL);
    ASSERT_FALSE(merged.has_value()) << c.name;
    EXPECT_EQ(merged.error(), PermissionTransferError::message(expected)) << c.name;
  }
}

// A source with no container in it grants nothing because it says nothing: merged in ALL mode
// it would take the target's access away. It is refused as the reader refuses it.
TEST(PermissionComponentMerge, ASourceWithoutItsRootElementIsRefused) {
  const std::set<PermissionSubject> rating{FieldSubject{"Account", "Rating"}};
  const std::string target =
      container(PermissionContainerKind::PermissionSet, field_block("Account.Rating", true));
  // Empty text, a declaration alone and bare text all have no root element, and each is refused in
  // both modes that would otherwise write.
  for (const std::string_view source :
       {std::string_view(), kDeclaration, std::string_view("Account.Rating")}) {
    for (const FlsMode mode : {FlsMode::ADDITIVE, FlsMode::ALL}) {
      auto merged = merge_permission_component({{kSales, std::string(source)}}, {{kSales, target}},
                                               rating, mode);
      ASSERT_FALSE(merged.has_value()) << source;
      EXPECT_EQ(merged.error(),
                PermissionTransferError::message(
                    "could not parse permission metadata: document has no root element"))
          << source;
    }
  }
}

// Byte-order marks in front of a target are read past and left out of the merged text.
TEST(PermissionComponentMerge, ATargetsByteOrderMarksAreLeftOut) {
  // Builds a PermissionSet root with a label and one field entry and no declaration, so the cases
  // can put marks before or after a declaration.
  const auto root = [](bool editable) {
    return fmt::format("<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                       "    <label>Sales</label>\n{}</PermissionSet>\n",
                       field_block("Invoice__c.Amount__c", editable));
  };
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  struct Case {
    std::string_view name;
    std::string target;
    std::string expected;
  };
  // One mark before the declaration leaves the declaration and the merged root. Two marks before
  // the root, with no declaration, leave only the root.
  const Case cases[] = {
      {"one mark before the declaration", fmt::format("{}{}{}", kMark, kDeclaration, root(false)),
       fmt::format("{}{}", kDeclaration, root(true))},
      {"two marks before the root", fmt::format("{}{}{}", kMark, kMark, root(false)), root(true)},
  };
  const PermissionComponentTexts sources{{kSales, fmt::format("{}{}", kDeclaration, root(true))}};
  for (const Case& c : cases) {
    auto merged = merge_permission_component(sources, {{kSales, c.target}}, kAmount, FlsMode::ALL);
    ASSERT_TRUE(merged.has_value()) << c.name;
    EXPECT_EQ(merged.value(), (PermissionComponentTexts{{kSales, c.expected}})) << c.name;
  }
}

TEST(PermissionComponentMerge, ANewPermissionSetCarriesOnlyDescriptionLabelAndLicense) {
  struct Case {
    std::string_view name;
    std::string source_children;
    std::string expected_children;
  };
  // The description is trimmed and re-escaped: the apostrophe becomes &apos;, the CDATA text
  // becomes &lt;b&gt;, and the character reference is written as its UTF-8 bytes. userPermissions
  // is not carried over.
  const Case cases[] = {
      {"every value, trimmed and escaped",
       "    <description> Tom's &amp; <![CDATA[<b>]]> &#x263A; </description>\n"
       "    <label>\n        Sales\n    </label>\n"
       "    <license> Salesforce </license>\n"
       "    <userPermissions><enabled>true</enabled><name>ApiEnabled</name></userPermissions>\n",
       "    <description>Tom&apos;s &amp; &lt;b&gt; \xE2\x98\xBA</description>\n"
       "    <label>Sales</label>\n"
       "    <license>Salesforce</license>\n"},
      {"no label: the full name", "", "    <label>New &amp; Co</label>\n"},
      {"empty label and description, blank license",
       "    <description/>\n    <label>  </label>\n    <license>   </license>\n",
       "    <description></description>\n    <label>New &amp; Co</label>\n"},
      {"elements of another namespace are not the source's",
       "    <label xmlns=\"urn:other\">Other</label>\n", "    <label>New &amp; Co</label>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_new_permission_set(
                  container(PermissionContainerKind::PermissionSet, c.source_children), "New & Co"),
              container(PermissionContainerKind::PermissionSet, c.expected_children))
        << c.name;
  }
}

TEST(PermissionComponentMerge, EscapesExactlyTheFiveSpecialCharacters) {
  // Only the quote, ampersand, apostrophe and angle brackets change; the two-byte character, the
  // tab and the semicolon pass through.
  EXPECT_EQ(escape_permission_xml_text("\"a\" & 'b' <c> \xC3\xA9\t;"),
            "&quot;a&quot; &amp; &apos;b&apos; &lt;c&gt; \xC3\xA9\t;");
}

} // namespace
} // namespace quillmark::merging
