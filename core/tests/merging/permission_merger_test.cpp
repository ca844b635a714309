// Tests of the permission merge and element rendering: grants by mode, elements rewritten,
// inserted and removed in place, default record types, and the failures.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/permission_reader.h"
#include "merging/permission_merger.h"

namespace quillmark::merging {
namespace {

using namespace domain;

// XML declaration and an opening PermissionSet root in the metadata namespace, with no end tag;
// the failure cases also use it alone as a root that is never closed.
constexpr std::string_view kPermissionMergerOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\">";

// Wraps the children in the root and adds the end tag and a final newline; children bring their
// own leading newlines and indents, so expected texts can be built the same way.
std::string permission_set(std::string_view children) {
  std::string text(kPermissionMergerOpen);
  text.append(children).append("</PermissionSet>\n");
  return text;
}

// A document keyed by the given kind and the name Sales, holding the given text and grants, with
// its other members left empty; the sources below have empty text and bring only their grants.
documents::PermissionDocument
permission_merger_document(std::string text, std::map<PermissionSubject, PermissionGrant> grants,
                           PermissionContainerKind kind = PermissionContainerKind::PermissionSet) {
  return {{kind, "Sales"}, {}, std::move(text), std::move(grants), {}};
}

// A read-only field permission for Account.A__c, with four spaces before the element and eight
// before each child, opened by a newline so it can follow another element.
const std::string kFieldA = "\n    <fieldPermissions>\n        <editable>false</editable>\n"
                            "        <field>Account.A__c</field>\n"
                            "        <readable>true</readable>\n    </fieldPermissions>";

// Builds a selection with one Account field per name, each with the given formula or none; a field
// with a formula ends up read-only, as F__c shows in the first test.
FlsSelection
permission_merger_fields(std::vector<std::pair<std::string, std::optional<std::string>>> names) {
  FlsSelection selection;
  for (auto& [name, formula] : names) {
    CustomFieldRecord record;
    record.key = {"Account", name};
    record.formula = formula;
    selection.fields.emplace(record.key, record);
  }
  return selection;
}

// In ALL mode a field the target already has is rewritten where it stands, and new ones go after
// the target's field permission and ahead of label; the comment and class access stay untouched.
TEST(PermissionMergerTest, FieldGrantsAreRewrittenInPlaceOrInserted) {
  const std::string target_text =
      permission_set("\n    <!-- first -->\n    <classAccesses><apexClass>C</apexClass>"
                     "<enabled>true</enabled></classAccesses>" +
                     kFieldA + "\n    <label>Sales</label>\n");
  const documents::PermissionDocument target = permission_merger_document(
      target_text, {{FieldSubject{"Account", "A__c"}, FieldAccess{true, false}}});
  // The source asks for edit on all three fields, including F__c, which the selection gives a
  // formula.
  const documents::PermissionDocument source =
      permission_merger_document("", {{FieldSubject{"Account", "A__c"}, FieldAccess{true, true}},
                                      {FieldSubject{"Account", "B__c"}, FieldAccess{true, true}},
                                      {FieldSubject{"Account", "F__c"}, FieldAccess{true, true}}});
  auto outcome = merge_permission_document(
      source, target, permission_merger_fields({{"A__c", {}}, {"B__c", {}}, {"F__c", "1+1"}}),
      FlsMode::ALL);
  // The streamed message is evaluated only when the assertion fails, so error() is read only from
  // a failed outcome.
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  ASSERT_TRUE(outcome->merged_document.has_value());
  // Same element and layout as kFieldA, with editable turned to true.
  const std::string element_a = "\n    <fieldPermissions>\n        <editable>true</editable>\n"
                                "        <field>Account.A__c</field>\n"
                                "        <readable>true</readable>\n    </fieldPermissions>";
  // B__c and F__c come after A's element, in that order; F__c is written with editable false
  // although the source grants edit.
  EXPECT_EQ(outcome->merged_document->text,
            permission_set("\n    <!-- first -->\n    <classAccesses><apexClass>C</apexClass>"
                           "<enabled>true</enabled></classAccesses>" +
                           element_a +
                           "\n    <fieldPermissions>\n        <editable>true</editable>\n"
                           "        <field>Account.B__c</field>\n"
                           "        <readable>true</readable>\n    </fieldPermissions>"
                           "\n    <fieldPermissions>\n        <editable>false</editable>\n"
                           "        <field>Account.F__c</field>\n"
                           "        <readable>true</readable>\n    </fieldPermissions>"
                           "\n    <label>Sales</label>\n"));
  // desired_grants reports the same read-only grant for the formula field.
  EXPECT_EQ(outcome->desired_grants.at(FieldSubject{"Account", "F__c"}),
            PermissionGrant(FieldAccess{true, false}));
}

// Nothing is written when each selected subject is unchanged, required or unrecognised; each of
// these goes into its own outcome set instead.
TEST(PermissionMergerTest, UnchangedRequiredAndUnrecognisedSubjectsLeaveTheTextAlone) {
  const documents::PermissionDocument target = permission_merger_document(
      permission_set(kFieldA + "\n"), {{FieldSubject{"Account", "A__c"}, FieldAccess{true, true}}});
  // The source grants A read only, less than the edit the target's grant holds.
  documents::PermissionDocument source =
      permission_merger_document("", {{FieldSubject{"Account", "A__c"}, FieldAccess{true, false}}});
  // T's value is kept only as unrecognised text, with no grant in the map.
  source.unrecognised.emplace(TabSubject{"T"}, "Sometimes");
  // R__c is selected, but neither document grants it.
  FlsSelection selection = permission_merger_fields({{"A__c", {}}, {"R__c", {}}});
  // Marking it required sends it to required_field_subjects and not to the no-change set.
  selection.fields.at({"Account", "R__c"}).required = true;
  // Nobody is selected with no grant on either side; T is selected with only its unrecognised
  // value.
  selection.other_subjects = {TabSubject{"T"}, ApexClassSubject{"Nobody"}};
  // In ADDITIVE mode the source's lower access does not take edit away from the target, so A stays
  // as it is.
  auto outcome = merge_permission_document(source, target, selection, FlsMode::ADDITIVE);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // No subject changed, so there is no merged document.
  EXPECT_FALSE(outcome->merged_document.has_value());
  // Exactly A and Nobody: T and R__c are reported in their own sets and not here.
  EXPECT_EQ(
      outcome->no_change_subjects,
      (std::set<PermissionSubject>{FieldSubject{"Account", "A__c"}, ApexClassSubject{"Nobody"}}));
  EXPECT_EQ(outcome->required_field_subjects,
            (std::set<PermissionSubject>{FieldSubject{"Account", "R__c"}}));
  // The source's raw value for T is passed through as read.
  EXPECT_EQ(outcome->unrecognised_values.at(TabSubject{"T"}), "Sometimes");
}

// With no source grants, ALL mode takes each selected subject to no access: the object permission
// is deleted, while the tab and the non-default record type are rewritten to their no-access
// values.
TEST(PermissionMergerTest, NoAccessRemovesOrRewritesAndDefaultRecordTypesAreRefused) {
  // Elements are indented with a tab and written one to a line; Main is a default record type, Old
  // is not.
  const std::string target_text = permission_set(
      "\n\t<objectPermissions><allowRead>true</allowRead><object>Account</object>"
      "</objectPermissions>\n\t<recordTypeVisibilities><default>true</default>"
      "<recordType>Account.Main</recordType><visible>true</visible></recordTypeVisibilities>"
      "\n\t<recordTypeVisibilities><default>false</default><personAccountDefault>false"
      "</personAccountDefault><recordType>Account.Old</recordType><visible>true</visible>"
      "</recordTypeVisibilities>\n\t<tabSettings><tab>T</tab><visibility>Visible</visibility>"
      "</tabSettings>\n");
  const documents::PermissionDocument target = permission_merger_document(
      target_text, {{ObjectSubject{"Account"}, ObjectAccess{.allow_read = true}},
                    {TabSubject{"T"}, TabAccess{TabVisibility::Visible}},
                    {RecordTypeSubject{"Account", "Main"}, RecordTypeAccess{true}},
                    {RecordTypeSubject{"Account", "Old"}, RecordTypeAccess{true}}});
  FlsSelection selection;
  selection.other_subjects = {ObjectSubject{"Account"}, TabSubject{"T"},
                              RecordTypeSubject{"Account", "Main"},
                              RecordTypeSubject{"Account", "Old"}};
  // The source document has neither text nor grants.
  auto outcome = merge_permission_document(permission_merger_document("", {}), target, selection,
                                           FlsMode::ALL);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  ASSERT_TRUE(outcome->merged_document.has_value());
  // The object element is gone along with its preceding newline and tab; rewritten elements get
  // their children on new lines, indented by the element's own tab plus four spaces, and Main is
  // left byte for byte.
  EXPECT_EQ(outcome->merged_document->text,
            permission_set("\n\t<recordTypeVisibilities><default>true</default>"
                           "<recordType>Account.Main</recordType><visible>true</visible>"
                           "</recordTypeVisibilities>\n\t<recordTypeVisibilities>\n\t    "
                           "<default>false</default>\n\t    <personAccountDefault>false"
                           "</personAccountDefault>\n\t    <recordType>Account.Old</recordType>"
                           "\n\t    <visible>false</visible>\n\t</recordTypeVisibilities>"
                           "\n\t<tabSettings>\n\t    <tab>T</tab>\n\t    <visibility>None"
                           "</visibility>\n\t</tabSettings>\n"));
  // The default record type is refused: it is reported with no value and kept out of
  // desired_grants.
  EXPECT_EQ(outcome->unrecognised_values.at(RecordTypeSubject{"Account", "Main"}), std::nullopt);
  EXPECT_FALSE(outcome->desired_grants.contains(RecordTypeSubject{"Account", "Main"}));
}

// A class access the target lacks is inserted at its place in the element order, ahead of
// description, not at the end of the root.
TEST(PermissionMergerTest, NewElementsFollowTheElementOrder) {
  // The target text begins with a UTF-8 byte order mark, and the expected text below does not.
  const documents::PermissionDocument target = permission_merger_document(
      "\xEF\xBB\xBF" + permission_set("\n    <description>d</description>\n"
                                      "    <customPermissions><name>P</name></customPermissions>"
                                      "\n"),
      {});
  FlsSelection selection;
  // The ampersand in the class name has to be written as an entity.
  selection.other_subjects = {ApexClassSubject{"C&D"}};
  const documents::PermissionDocument source =
      permission_merger_document("", {{ApexClassSubject{"C&D"}, EnabledAccess{true}}});
  auto outcome = merge_permission_document(source, target, selection, FlsMode::ADDITIVE);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  ASSERT_TRUE(outcome->merged_document.has_value());
  // The inserted element uses the four- and eight-space layout; the existing elements keep their
  // one-line form.
  EXPECT_EQ(outcome->merged_document->text,
            permission_set("\n    <classAccesses>\n        <apexClass>C&amp;D</apexClass>\n"
                           "        <enabled>true</enabled>\n    </classAccesses>\n"
                           "    <description>d</description>\n"
                           "    <customPermissions><name>P</name></customPermissions>\n"));
}

// The target is written back as read, apart from the rewritten elements and end tags, which
// are written in their plain form wherever they stand.
TEST(PermissionMergerTest, KeepsTheTargetTextAndReadsKeysAsWritten) {
  // CRLF line ends, a comment before the root, an extra root attribute, spaces inside end tags, a
  // character reference in A's name, padding around B's name, an element in another namespace,
  // CDATA and a reference in record type values, and a comment and element after the root.
  const std::string target_text =
      "<?xml version=\"1.0\"?>\r\n<!-- head -->"
      "<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\" a='1' >\r\n"
      "  <fieldPermissions><editable>false</editable ><field>Account.A&#95;_c</field>"
      "<readable>true</readable></fieldPermissions>\r\n"
      "  <fieldPermissions><editable >false</editable><field> Account.B__c\n</field>"
      "<readable>true</readable></fieldPermissions  >\r\n"
      "  <x:other xmlns:x=\"urn:x\"><x:field>Account.A__c</x:field  ></x:other>\r\n"
      "  <recordTypeVisibilities><default><![CDATA[false]]></default>"
      "<recordType>Account.Main</recordType><visible>true</visible></recordTypeVisibilities>\r\n"
      "  <recordTypeVisibilities><personAccountDefault>fal&#115;e</personAccountDefault>"
      "<recordType>Account.Old</recordType><visible>true</visible></recordTypeVisibilities>\r\n"
      "</PermissionSet >\r\n<!-- tail --><after></after >";
  const documents::PermissionDocument target = permission_merger_document(
      target_text, {{FieldSubject{"Account", "A__c"}, FieldAccess{true, false}},
                    {FieldSubject{"Account", "B__c"}, FieldAccess{true, false}},
                    {RecordTypeSubject{"Account", "Main"}, RecordTypeAccess{true}},
                    {RecordTypeSubject{"Account", "Old"}, RecordTypeAccess{true}}});
  FlsSelection selection;
  selection.other_subjects = {FieldSubject{"Account", "A__c"}, FieldSubject{"Account", "B__c"},
                              RecordTypeSubject{"Account", "Main"},
                              RecordTypeSubject{"Account", "Old"}};
  // The source grants edit on both fields and hides both record types.
  const documents::PermissionDocument source = permission_merger_document(
      "", {{FieldSubject{"Account", "A__c"}, FieldAccess{true, true}},
           {FieldSubject{"Account", "B__c"}, FieldAccess{true, true}},
           {RecordTypeSubject{"Account", "Main"}, RecordTypeAccess{false}},
           {RecordTypeSubject{"Account", "Old"}, RecordTypeAccess{false}}});
  auto outcome = merge_permission_document(source, target, selection, FlsMode::ALL);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  ASSERT_TRUE(outcome->merged_document.has_value());
  // Declaration, head comment and root start tag stay as read; A and B are rewritten with their
  // names written plainly, LF inside and CRLF after; the foreign x:field is left alone apart from
  // its end tag; Old keeps its personAccountDefault, written plainly, and gets no default child.
  EXPECT_EQ(outcome->merged_document->text,
            "<?xml version=\"1.0\"?>\r\n<!-- head -->"
            "<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\" a='1' >\r\n"
            "  <fieldPermissions>\n      <editable>true</editable>\n"
            "      <field>Account.A__c</field>\n      <readable>true</readable>\n"
            "  </fieldPermissions>\r\n"
            "  <fieldPermissions>\n      <editable>true</editable>\n"
            "      <field>Account.B__c</field>\n      <readable>true</readable>\n"
            "  </fieldPermissions>\r\n"
            "  <x:other xmlns:x=\"urn:x\"><x:field>Account.A__c</x:field></x:other>\r\n"
            "  <recordTypeVisibilities><default><![CDATA[false]]></default>"
            "<recordType>Account.Main</recordType><visible>true</visible>"
            "</recordTypeVisibilities>\r\n"
            "  <recordTypeVisibilities>\n      <personAccountDefault>false"
            "</personAccountDefault>\n      <recordType>Account.Old</recordType>\n"
            "      <visible>false</visible>\n  </recordTypeVisibilities>\r\n"
            "</PermissionSet>\r\n<!-- tail --><after></after>");
  // CDATA is not read as a default's text, so the record type counts as a default one.
  EXPECT_EQ(outcome->unrecognised_values.at(RecordTypeSubject{"Account", "Main"}), std::nullopt);
}

// A field permission element as the merge writes it, its names written with `prefix`.
std::string prefixed_field_permission(std::string_view prefix, std::string_view name,
                                      std::string_view editable) {
  // Argument 0 is the prefix put before each element name, 1 the field name and 2 the editable
  // value, in the merge's four- and eight-space layout.
  return fmt::format("\n    <{0}fieldPermissions>\n        <{0}editable>{2}</{0}editable>\n"
                     "        <{0}field>Account.{1}</{0}field>\n"
                     "        <{0}readable>true</{0}readable>\n    </{0}fieldPermissions>",
                     prefix, name, editable);
}

// A document that binds the metadata namespace to a prefix: an unprefixed element written into
// it would belong to no namespace, and a re-read would not find the change.
TEST(PermissionMergerTest, ElementsTakeThePrefixTheRootBindsToTheMetadataNamespace) {
  // A's element, already written with the md prefix and read-only.
  const std::string field_a =
      "\n    <md:fieldPermissions>\n        <md:editable>false</md:editable>"
      "\n        <md:field>Account.A__c</md:field>\n"
      "        <md:readable>true</md:readable>\n    </md:fieldPermissions>";
  struct Case {
    std::string root_attributes;
    std::string prefix;
  };
  // Metadata bound only to md gives md; md with the default namespace bound elsewhere still gives
  // md, since an unprefixed name would land in urn:other; with both bound to the metadata
  // namespace, the unprefixed form is chosen.
  const std::vector<Case> cases = {
      {"xmlns:md=\"http://soap.sforce.com/2006/04/metadata\"", "md:"},
      {"xmlns:md=\"http://soap.sforce.com/2006/04/metadata\" xmlns=\"urn:other\"", "md:"},
      {"xmlns=\"http://soap.sforce.com/2006/04/metadata\" "
       "xmlns:md=\"http://soap.sforce.com/2006/04/metadata\"",
       ""},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's root attributes.
    SCOPED_TRACE(c.root_attributes);
    // The root is md:Profile in every case, so only its attributes change the prefix the merge
    // must choose.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<md:Profile " +
                             c.root_attributes + ">" + field_a + "\n</md:Profile>\n";
    const documents::PermissionDocument target = permission_merger_document(
        text, {{FieldSubject{"Account", "A__c"}, FieldAccess{true, false}}},
        PermissionContainerKind::Profile);
    // The source makes A editable and adds B read-only.
    const documents::PermissionDocument source =
        permission_merger_document("",
                                   {{FieldSubject{"Account", "A__c"}, FieldAccess{true, true}},
                                    {FieldSubject{"Account", "B__c"}, FieldAccess{true, false}}},
                                   PermissionContainerKind::Profile);
    auto outcome = merge_permission_document(
        source, target, permission_merger_fields({{"A__c", {}}, {"B__c", {}}}), FlsMode::ALL);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    ASSERT_TRUE(outcome->merged_document.has_value());
    // A's rewritten element and B's new one both take the chosen prefix, so in the third case A
    // loses its md prefix.
    EXPECT_EQ(outcome->merged_document->text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<md:Profile " + c.root_attributes + ">" +
                  prefixed_field_permission(c.prefix, "A__c", "true") +
                  prefixed_field_permission(c.prefix, "B__c", "false") + "\n</md:Profile>\n");
    // Reading the merged text back under the target's key must give the grants the merge reports,
    // which fails if the new elements fall outside the metadata namespace.
    auto reread = documents::parse_permission_document(target.key, outcome->merged_document->text);
    ASSERT_TRUE(reread.has_value()) << reread.error();
    EXPECT_EQ(reread->grants, outcome->merged_document->grants);
  }
}

TEST(PermissionMergerTest, Failures) {
  // An empty PermissionSet named Sales with no grants, used both as a source and as a valid
  // target.
  const documents::PermissionDocument target = permission_merger_document(permission_set(""), {});
  struct Case {
    documents::PermissionDocument source;
    documents::PermissionDocument target;
    FlsMode mode;
    std::string expected;
  };
  // Same kind as the target but a different full name.
  documents::PermissionDocument other = permission_merger_document("", {});
  other.key.full_name = "Other";
  // NONE mode is refused whatever the documents; a differing name or kind is an identity mismatch;
  // the other cases break the target's text with a doctype, no root, an unclosed root or a root of
  // the wrong kind.
  const std::vector<Case> cases = {
      {target, target, FlsMode::NONE, std::string(kFlsModeTransfersNothing)},
      {other, target, FlsMode::ALL, std::string(kPermissionIdentityMismatch)},
      {target, permission_merger_document(permission_set(""), {}, PermissionContainerKind::Profile),
       FlsMode::ALL, std::string(kPermissionIdentityMismatch)},
      {target, permission_merger_document("<!DOCTYPE x><PermissionSet/>", {}), FlsMode::ALL,
       "doctype is not allowed in PermissionSet 'Sales'"},
      {target, permission_merger_document("<!-- none -->", {}), FlsMode::ALL,
       "permission metadata has no root element"},
      {target, permission_merger_document(std::string(kPermissionMergerOpen), {}), FlsMode::ALL,
       "permission metadata root is not closed"},
      {target,
       permission_merger_document(
           "<Profile xmlns=\"http://soap.sforce.com/2006/04/metadata\"></Profile>", {}),
       FlsMode::ALL, "Expected PermissionSet metadata for PermissionSet 'Sales'"},
  };
  for (const Case& c : cases) {
    // Each case runs with an empty selection, and only the exact message is compared.
    auto outcome = merge_permission_document(c.source, c.target, {}, c.mode);
    ASSERT_FALSE(outcome.has_value()) << c.expected;
    EXPECT_EQ(outcome.error().message, c.expected);
  }
  // A mismatched end tag inside the root is a parse error; only the fixed prefix of its message is
  // checked.
  auto broken = merge_permission_document(
      target, permission_merger_document(permission_set("<a></b>"), {}), {}, FlsMode::ALL);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message.starts_with("could not parse permission metadata: "));
}

} // namespace
} // namespace quillmark::merging
