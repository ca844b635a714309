// The names read out of real-shaped rejection messages of Permission Sets and Profiles, and the
// notes that word what the preparation left out.
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comparison/permission_message_recognizers.h"

namespace quillmark::comparison {
namespace {

using documents::PermissionReferenceKind;
using Names = std::set<std::string>;

// One table drives all three name recognizers through a function pointer, so a single loop checks
// each of them. Each case compares the exact set of names, so an extra name fails just like a
// missing one.
TEST(PermissionMessageRecognizers, NameRecognisersReadTheirSentences) {
  struct Case {
    const char* label;
    Names (*recognize)(std::string_view);
    std::string message;
    // A std::set makes order and repeats in the message irrelevant: "ManageFoo" named twice still
    // equals the one-element set.
    Names expected;
  };
  // The dependent recognizer takes the text between "Permission " and " depends on permission(s):"
  // with surrounding blanks trimmed ("  C  " gives "C"), and a blank text gives no name. The
  // lowercase "permission(s)" inside a dependency list is not an opening marker, so it starts no
  // second name. The standard profile recognizer needs its closing sentence. The
  // unknown-permission recognizer keeps only the leading name characters: it stops at a comma,
  // period, quote or blank, and at the first non-ASCII byte, so "Manage" is all that survives
  // before the accented bytes.
  const std::vector<Case> cases{
      {"dependent permission",
       recognize_dependent_permissions,
       "Permission ViewAllData depends on permission(s): ViewSetup, ViewRoles",
       {"ViewAllData"}},
      {"two dependent sentences",
       recognize_dependent_permissions,
       "Permission A depends on permission(s): B; Permission  C  depends on permission(s): D",
       {"A", "C"}},
      // The whole text after the first opening marker is taken too; the retry drops it later
      // when the target knows no such permission or label.
      {"opening marker twice before one closing marker",
       recognize_dependent_permissions,
       "Permission set X failed: Permission ManageUsers depends on permission(s): ViewSetup",
       {"ManageUsers", "set X failed: Permission ManageUsers"}},
      {"blank dependent name",
       recognize_dependent_permissions,
       "Permission   depends on permission(s): ViewSetup",
       {}},
      {"dependency list opens no match",
       recognize_dependent_permissions,
       "Permission A depends on permission(s): permission(s) B depends on permission(s): C",
       {"A"}},
      {"standard profile label",
       recognize_standard_profile_permissions,
       "You may not modify the permission Manage Users while editing a Standard Profile",
       {"Manage Users"}},
      {"standard profile without closing marker",
       recognize_standard_profile_permissions,
       "You may not modify the permission Manage Users",
       {}},
      {"unknown user permission",
       recognize_unknown_user_permissions,
       "Unknown user permission: ManageFoo. Unknown user permission: Manage_Foo2, and more",
       {"ManageFoo", "Manage_Foo2"}},
      {"unknown user permission named twice",
       recognize_unknown_user_permissions,
       "Unknown user permission: ManageFoo\nUnknown user permission: ManageFoo",
       {"ManageFoo"}},
      {"unknown user permission without a name",
       recognize_unknown_user_permissions,
       "Unknown user permission: 'ManageFoo' Unknown user permission:  X Unknown user permission: ",
       {}},
      {"unknown user permission ends at non-ASCII",
       recognize_unknown_user_permissions,
       "Unknown user permission: Manage\xC3\xA9"
       "Foo",
       {"Manage"}},
  };
  // The label is streamed into the failure so a broken row of the table names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(c.recognize(c.message), c.expected) << c.label;
  }
}

// Every opening marker before one closing marker yields its own name, however far apart the
// markers are and however the closing markers interleave; a text longer than any permission
// name or label is no name.
TEST(PermissionMessageRecognizers, NamesBetweenDistantMarkers) {
  struct Case {
    const char* label;
    std::string message;
    Names expected;
  };
  // This run of 5000 characters exceeds the length cap, so the text from the first opening marker
  // is dropped and only "B" from the second opening survives.
  const std::string far(5000, 'x');
  // A name of exactly 1024 characters is still kept; together with the 5000-character case this
  // shows the cap admits 1024.
  const std::string name_of_1024(1024, 'n');
  // In the first case, "Permission A Permission B depends on permission(s): x" yields "A
  // Permission B" from the first opening and "B" from the second, both ending at the shared
  // closing marker. The later "C" has a closing marker of its own. Trailing tabs and blanks are
  // trimmed before the closing marker. Openings that come after the last closing marker produce
  // nothing.
  const std::vector<Case> cases{
      {"a closing marker shared, then one of its own",
       "Permission A Permission B depends on permission(s): x Permission C depends on "
       "permission(s): y",
       {"A Permission B", "B", "C"}},
      {"white space before the closing marker, and an opening marker inside it",
       "Permission  A \t Permission \t depends on permission(s): x",
       {"A \t Permission"}},
      {"only white space after the last opening marker",
       "Permission A Permission   depends on permission(s): x",
       {"A Permission"}},
      {"openings after the last closing marker",
       "Permission A depends on permission(s): x Permission B Permission C",
       {"A"}},
      {"a text as long as a name may be",
       "Permission " + name_of_1024 + " depends on permission(s): x",
       {name_of_1024}},
      {"a text longer than any name",
       "Permission " + far + " Permission B depends on permission(s): x",
       {"B"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recognize_dependent_permissions(c.message), c.expected) << c.label;
  }
  // A long message of opening markers before one closing marker: each name is kept once, not
  // every remainder of the message.
  std::string message;
  // 3000 openings share one closing marker. The candidate from an early opening spans almost the
  // whole message and is over the cap, so only names from late openings survive.
  for (int i = 0; i < 3000; ++i) {
    message += "Permission N" + std::to_string(i) + " ";
  }
  // Without this single closing marker no opening would yield a name at all.
  message += "depends on permission(s): x";
  const Names names = recognize_dependent_permissions(message);
  // The last opening gives the shortest candidate: the bare name.
  EXPECT_TRUE(names.contains("N2999"));
  // The next-to-last opening reaches across the last one, giving a candidate of 22 characters that
  // is still well under the cap.
  EXPECT_TRUE(names.contains("N2998 Permission N2999"));
  // Every surviving name respects the 1024 cap, whatever its opening.
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 1024U);
  }
}

// A missing reference is read from "In field: <element> - no <Type> named <name> found". The kind
// comes from the element word, not the type word: "customSetting ... no CustomObject" is grouped
// as CustomSetting. Element words are matched case-sensitively, so "apexclass" is skipped. Unknown
// elements and sentences without "found" are skipped too, and reading then continues with later
// sentences.
TEST(PermissionMessageRecognizers, MissingReferencesAreGroupedByTheElementKind) {
  struct Case {
    const char* label;
    std::string message;
    // The expected map is from kind to names, so the comparison ignores the order of sentences in
    // the message.
    documents::PermissionReferencesByKind expected;
  };
  using enum PermissionReferenceKind;
  const std::vector<Case> cases{
      {"field and class",
       "In field: field - no CustomField named Account.Rating__c found\n"
       "In field: apexClass - no ApexClass named InvoiceService found",
       {{Field, {"Account.Rating__c"}}, {ApexClass, {"InvoiceService"}}}},
      {"every element word of its kind",
       "In field: recordType - no RecordType named Account.Partner found; In field: tab - no "
       "CustomTab named Shipment__c found; In field: customSetting - no CustomObject named "
       "Limits__c found",
       {{Tab, {"Shipment__c"}}, {RecordType, {"Account.Partner"}}, {CustomSetting, {"Limits__c"}}}},
      {"wrong case and unknown element skipped, later sentence found",
       "In field: apexclass - no ApexClass named A found. In field: userPermission - no X named B "
       "found. In field: flow - no Flow named Approve found",
       {{Flow, {"Approve"}}}},
      {"sentence without found, then a complete one",
       "In field: field - no CustomField named Account.A__c. In field: object - no CustomObject "
       "named Shipment__c found",
       {{Object, {"Shipment__c"}}}},
      {"opening marker without its blank or with a capital F",
       "In field:field - no CustomField named A.B found; In Field: field - no CustomField named "
       "C.D found",
       {}},
      {"element with white space", "In field:  field - no CustomField named A.B found", {}},
      {"blank name", "In field: flow - no Flow named   found", {}},
  };
  // Each message is read on its own and the whole grouped result is compared.
  for (const auto& c : cases) {
    EXPECT_EQ(recognize_missing_references(c.message), c.expected) << c.label;
  }
}

// The type word for CustomSetting is "CustomSetting", even though the missing-reference message
// above calls it CustomObject. A leading blank makes leading_name_characters return an empty
// string, because the name must start at the first character.
TEST(PermissionMessageRecognizers, ReferenceTypeNamesAndLeadingNameCharacters) {
  EXPECT_EQ(reference_type_name(PermissionReferenceKind::Field), "CustomField");
  EXPECT_EQ(reference_type_name(PermissionReferenceKind::Tab), "CustomTab");
  EXPECT_EQ(reference_type_name(PermissionReferenceKind::Application), "CustomApplication");
  EXPECT_EQ(reference_type_name(PermissionReferenceKind::CustomSetting), "CustomSetting");
  EXPECT_EQ(leading_name_characters("Manage_Foo2, x"), "Manage_Foo2");
  EXPECT_EQ(leading_name_characters(" Manage"), "");
}

// Names start at P10 so that every name has two digits and the set's string order matches numeric
// order, up to 90 names.
std::set<std::string> numbered(int count) {
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.insert("P" + std::to_string(10 + i));
  }
  return names;
}

// The second field is the set of left-out names and the third is the total; the leading string is
// empty in every call here. Kept equals total minus left out: 5 - 2 = 3 and 12 - 12 = 0. An empty
// left-out set gives no note. Names are listed in set order, so EditTask comes before ManageUsers.
// At most ten names are shown, so twelve left out prints ten followed by "... and 2 more".
TEST(PermissionMessageRecognizers, KeptUserPermissionsNote) {
  EXPECT_EQ(kept_user_permissions_note({"", {}, 5}), std::nullopt);
  EXPECT_EQ(kept_user_permissions_note({"", {"ManageUsers", "EditTask"}, 5}),
            "Kept 3 of 5 user permissions; left out (not among the user permissions the target "
            "org reports): EditTask, ManageUsers.");
  EXPECT_EQ(kept_user_permissions_note({"", numbered(12), 12}),
            "Kept 0 of 12 user permissions; left out (not among the user permissions the target "
            "org reports): P10, P11, P12, P13, P14, P15, P16, P17, P18, P19, ... and 2 more.");
}

// Left-out references print as "Type Name", in sorted order.
TEST(PermissionMessageRecognizers, ComponentReferenceNoteCountsWhatWentWithALayoutAssignment) {
  using enum PermissionReferenceKind;
  merging::ProfileReferenceFilterResult result;
  result.removed_references = {{RecordType, "Account.Partner"}, {ApexClass, "Zeta"}};
  result.total_references = 7;
  // The gap between total and kept plus removed is reported as removed with a layout assignment: 7
  // - 3 - 2 = 2.
  result.kept_references = 3;
  EXPECT_EQ(format_component_reference_retry_message(result),
            "Kept 3 of 7 component references; left out (not among the components the target org "
            "lists): ApexClass Zeta, RecordType Account.Partner. 2 more removed with their layout "
            "assignment.");
  // With 5 kept, 5 + 2 = 7, so there is no gap and the layout sentence disappears.
  result.kept_references = 5;
  EXPECT_EQ(format_component_reference_retry_message(result),
            "Kept 5 of 7 component references; left out (not among the components the target org "
            "lists): ApexClass Zeta, RecordType Account.Partner.");
  // With no removed references there is no note, even though 5 of 7 are still kept.
  result.removed_references.clear();
  EXPECT_EQ(format_component_reference_retry_message(result), std::nullopt);
}

} // namespace
} // namespace quillmark::comparison
