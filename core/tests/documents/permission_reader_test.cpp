// Permission document reader: every grant kind of real-shaped profiles and permission sets,
// the failure texts of malformed blocks, duplicates, unmodelled sections and the lenient
// single-value readers.
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../retrieval/workspace_test_files.h"
#include "documents/permission_reader.h"
#include "fixture_text.h"

namespace quillmark::documents {
namespace {

using domain::PermissionContainerKind;
using domain::TabVisibility;
using testing::fixture_path;
using testing::fixture_text;

// A permission set key whose name appears in the expected failure texts as "PermissionSet
// 'Billing'".
const PermissionComponentKey kPermissionReaderSet{PermissionContainerKind::PermissionSet,
                                                  "Billing"};
// A profile key; its name with a space appears in failures as "Profile 'Sales Rep'".
const PermissionComponentKey kPermissionReaderProfile{PermissionContainerKind::Profile,
                                                      "Sales Rep"};

// Wraps a body in the root element that permission_kind_name gives for the key's kind, in the
// metadata namespace. A profile key therefore makes a Profile root even when it is read as a
// permission set.
std::string permission_reader_document(const PermissionComponentKey& key, std::string_view body) {
  const std::string_view root = permission_kind_name(key.kind);
  return fmt::format(R"(<{} xmlns="http://soap.sforce.com/2006/04/metadata">{}</{}>)", root, body,
                     root);
}

// Parsing from text records no path and keeps the text it was given.
TEST(PermissionReader, ReadsEveryGrantKindOfAPermissionSet) {
  auto read = parse_permission_document(kPermissionReaderSet,
                                        fixture_text("permission_set_all_grants.xml"));
  ASSERT_TRUE(read.has_value()) << read.error();
  const PermissionGrants expected{
      {domain::FieldSubject{"Account", "Rating"}, domain::FieldAccess{true, false}},
      // Edit without read reads as read and edit.
      {domain::FieldSubject{"Invoice__c", "Amount__c"}, domain::FieldAccess{true, true}},
      {domain::ObjectSubject{"Invoice__c"},
       domain::ObjectAccess{true, true, true, false, false, true, false}},
      {domain::ApexClassSubject{"InvoiceService"}, domain::EnabledAccess{true}},
      {domain::ApexPageSubject{"InvoicePdf"}, domain::EnabledAccess{false}},
      {domain::TabSubject{"Invoice__c"}, domain::TabAccess{TabVisibility::Available}},
      {domain::TabSubject{"standard-Account"}, domain::TabAccess{TabVisibility::Visible}},
      {domain::RecordTypeSubject{"Invoice__c", "Credit_Note"}, domain::RecordTypeAccess{true}},
  };
  EXPECT_EQ(read->grants, expected);
  EXPECT_TRUE(read->unrecognised.empty());
  EXPECT_TRUE(read->path.empty());
  EXPECT_EQ(read->text, fixture_text("permission_set_all_grants.xml"));
}

// Loading from a file records the path it read and the key it was given.
TEST(PermissionReader, ReadsAProfileWithItsOwnTabWords) {
  const std::filesystem::path path = fixture_path("permission_profile_all_grants.xml");
  auto read = load_permission_document(path, kPermissionReaderProfile);
  ASSERT_TRUE(read.has_value()) << read.error();
  const PermissionGrants expected{
      {domain::FieldSubject{"Invoice__c", "Amount__c"}, domain::FieldAccess{true, false}},
      {domain::ObjectSubject{"Invoice__c"}, domain::ObjectAccess{}},
      {domain::ApexClassSubject{"InvoiceService"}, domain::EnabledAccess{false}},
      {domain::ApexPageSubject{"InvoicePdf"}, domain::EnabledAccess{true}},
      {domain::TabSubject{"Report_Tab"}, domain::TabAccess{TabVisibility::NotAvailable}},
      {domain::TabSubject{"standard-Account"}, domain::TabAccess{TabVisibility::Visible}},
      {domain::RecordTypeSubject{"Invoice__c", "Credit_Note"}, domain::RecordTypeAccess{false}},
  };
  EXPECT_EQ(read->grants, expected);
  // "Visible" is a permission-set word; in a profile it is kept verbatim, not converted.
  const UnrecognisedPermissions unrecognised{{domain::TabSubject{"Invoice__c"}, "Visible"}};
  EXPECT_EQ(read->unrecognised, unrecognised);
  EXPECT_EQ(read->path, path);
  EXPECT_EQ(read->key, kPermissionReaderProfile);
}

// In a permission set, the visibility word None reads as NotAvailable.
TEST(PermissionReader, TabVisibilitiesInAPermissionSetIsTheTabSection) {
  auto read = read_permission_entries(
      permission_reader_document(
          kPermissionReaderSet,
          "<tabVisibilities><tab>Invoice__c</tab><visibility>None</visibility>"
          "</tabVisibilities>"),
      kPermissionReaderSet);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->grants.at(domain::TabSubject{"Invoice__c"}),
            domain::PermissionGrant{domain::TabAccess{TabVisibility::NotAvailable}});
}

// Each body holds one faulty block, and the exact failure text is compared.
TEST(PermissionReader, RefusesMalformedBlocksWithTheirTexts) {
  struct Case {
    std::string_view what;
    PermissionComponentKey key;
    std::string body;
    std::string_view expected;
  };
  // "repeated flag before its bad value" reports the repeat rather than the invalid "yes", so
  // element counts are checked before values. An unrecognised tab visibility still claims its
  // subject, so a later valid block for it is a duplicate.
  const Case cases[] = {
      {"field without readable", kPermissionReaderSet,
       "<fieldPermissions><editable>true</editable><field>A.B</field></fieldPermissions>",
       "Expected exactly one 'readable' element in fieldPermissions"},
      {"field key of three parts", kPermissionReaderSet,
       "<fieldPermissions><editable>true</editable><field>A.B.C</field>"
       "<readable>true</readable></fieldPermissions>",
       "Invalid fieldPermissions field key in PermissionSet 'Billing'"},
      {"field key part ending in an underscore", kPermissionReaderProfile,
       "<fieldPermissions><editable>true</editable><field>Account.Rating_</field>"
       "<readable>true</readable></fieldPermissions>",
       "Invalid fieldPermissions field key in Profile 'Sales Rep'"},
      {"two field children", kPermissionReaderSet,
       "<fieldPermissions><editable>true</editable><field>A.B</field><field>A.C</field>"
       "<readable>true</readable></fieldPermissions>",
       "Expected exactly one 'field' element in fieldPermissions"},
      {"empty field block", kPermissionReaderSet, "<fieldPermissions/>",
       "Expected exactly one 'field' element in fieldPermissions"},
      {"capitalised Boolean", kPermissionReaderSet,
       "<objectPermissions><allowRead>True</allowRead><object>Account</object>"
       "</objectPermissions>",
       "Invalid 'allowRead' Boolean in PermissionSet 'Billing'"},
      {"repeated flag before its bad value", kPermissionReaderSet,
       "<objectPermissions><allowEdit>yes</allowEdit><allowEdit>true</allowEdit>"
       "<object>Account</object></objectPermissions>",
       "Expected at most one 'allowEdit' element"},
      {"object name with a dash", kPermissionReaderProfile,
       "<objectPermissions><object>Bad-Name</object></objectPermissions>",
       "Invalid objectPermissions name in Profile 'Sales Rep'"},
      {"duplicate class", kPermissionReaderSet,
       "<classAccesses><apexClass>Svc</apexClass><enabled>true</enabled></classAccesses>"
       "<classAccesses><apexClass>Svc</apexClass><enabled>false</enabled></classAccesses>",
       "Duplicate classAccesses entry for Svc in PermissionSet 'Billing'"},
      {"empty page name", kPermissionReaderSet,
       "<pageAccesses><apexPage></apexPage></pageAccesses>",
       "Invalid pageAccesses name in PermissionSet 'Billing'"},
      {"two visibilities", kPermissionReaderProfile,
       "<tabVisibilities><tab>T</tab><visibility>Hidden</visibility>"
       "<visibility>DefaultOn</visibility></tabVisibilities>",
       "Expected at most one 'visibility' element"},
      {"tab failure named by the kind's element", kPermissionReaderSet,
       "<tabVisibilities><tab>9Tab</tab></tabVisibilities>",
       "Invalid tabSettings name in PermissionSet 'Billing'"},
      {"tab listed unrecognised then valid", kPermissionReaderProfile,
       "<tabVisibilities><tab>T</tab><visibility>Shown</visibility></tabVisibilities>"
       "<tabVisibilities><tab>T</tab><visibility>Hidden</visibility></tabVisibilities>",
       "Duplicate tabVisibilities entry for T in Profile 'Sales Rep'"},
      {"record type without a dot", kPermissionReaderSet,
       "<recordTypeVisibilities><recordType>Credit</recordType></recordTypeVisibilities>",
       "Invalid recordTypeVisibilities name in PermissionSet 'Billing'"},
      {"duplicate field shown as its key", kPermissionReaderSet,
       "<fieldPermissions><editable>true</editable><field>A.B</field>"
       "<readable>true</readable></fieldPermissions>"
       "<fieldPermissions><editable>false</editable><field>A.B</field>"
       "<readable>true</readable></fieldPermissions>",
       "Duplicate fieldPermissions entry for A.B in PermissionSet 'Billing'"},
      // The first key is put together in a buffer the next block's key reuses.
      {"duplicate field first written in pieces", kPermissionReaderSet,
       "<fieldPermissions><editable>true</editable><field>A.B&#95;C</field>"
       "<readable>true</readable></fieldPermissions>"
       "<fieldPermissions><editable>true</editable><field>A.D&#95;E</field>"
       "<readable>true</readable></fieldPermissions>"
       "<fieldPermissions><editable>true</editable><field>A.B_C</field>"
       "<readable>true</readable></fieldPermissions>",
       "Duplicate fieldPermissions entry for A.B_C in PermissionSet 'Billing'"},
      {"unknown entity in a modelled child", kPermissionReaderSet,
       "<classAccesses><apexClass>A&nbsp;</apexClass></classAccesses>", "unknown entity: nbsp"},
      // The first failure in document order is the one reported, whichever check finds it.
      {"duplicate before a bad entry", kPermissionReaderSet,
       "<classAccesses><apexClass>Svc</apexClass><enabled>true</enabled></classAccesses>"
       "<classAccesses><apexClass>Svc</apexClass><enabled>true</enabled></classAccesses>"
       "<fieldPermissions><editable>true</editable><field>A.B.C</field>"
       "<readable>true</readable></fieldPermissions>",
       "Duplicate classAccesses entry for Svc in PermissionSet 'Billing'"},
      {"duplicate before broken markup", kPermissionReaderSet,
       "<classAccesses><apexClass>Svc</apexClass><enabled>true</enabled></classAccesses>"
       "<classAccesses><apexClass>Svc</apexClass><enabled>true</enabled></classAccesses>"
       "<x></y>",
       "Duplicate classAccesses entry for Svc in PermissionSet 'Billing'"},
      {"the earlier of two repeats", kPermissionReaderSet,
       "<classAccesses><apexClass>A</apexClass><enabled>true</enabled></classAccesses>"
       "<classAccesses><apexClass>B</apexClass><enabled>true</enabled></classAccesses>"
       "<classAccesses><apexClass>B</apexClass><enabled>true</enabled></classAccesses>"
       "<classAccesses><apexClass>A</apexClass><enabled>true</enabled></classAccesses>",
       "Duplicate classAccesses entry for B in PermissionSet 'Billing'"},
  };
  // Every case is run through both the full reader and the filtering reader, which must fail with
  // the same text.
  for (const Case& c : cases) {
    auto read = read_permission_entries(permission_reader_document(c.key, c.body), c.key);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error(), c.expected) << c.what;
    // Keeping no grant at all still checks every entry.
    auto wanted =
        read_wanted_permission_entries(permission_reader_document(c.key, c.body), c.key, {});
    ASSERT_FALSE(wanted.has_value()) << c.what;
    EXPECT_EQ(wanted.error(), c.expected) << c.what;
  }
}

// Only grants whose subject is in the wanted set are kept, and unrecognised values are filtered
// the same way: T's "Shown" is kept, U's "Odd" is dropped. A wanted subject with no entry
// ("Missing") is simply absent, not an error.
TEST(PermissionReader, KeepsOnlyTheWantedSubjectsGrants) {
  const std::string text = permission_reader_document(
      kPermissionReaderProfile,
      "<fieldPermissions><editable>true</editable><field>A__c.B_1__c</field>"
      "<readable>true</readable></fieldPermissions>"
      "<fieldPermissions><editable>false</editable><field>A__c.C__c</field>"
      "<readable>true</readable></fieldPermissions>"
      "<tabVisibilities><tab>T</tab><visibility>Shown</visibility></tabVisibilities>"
      "<tabVisibilities><tab>U</tab><visibility>Odd</visibility></tabVisibilities>"
      "<classAccesses><apexClass>A__c</apexClass><enabled>true</enabled></classAccesses>"
      "<objectPermissions><object>A__c</object></objectPermissions>");
  const std::set<domain::PermissionSubject> wanted{domain::FieldSubject{"A__c", "C__c"},
                                                   domain::TabSubject{"T"},
                                                   domain::ApexClassSubject{"Missing"}};
  auto read = read_wanted_permission_entries(text, kPermissionReaderProfile, wanted);
  ASSERT_TRUE(read.has_value()) << read.error();
  auto full = read_permission_entries(text, kPermissionReaderProfile);
  ASSERT_TRUE(full.has_value()) << full.error();
  // The filtered grant must equal the full reader's grant for the same subject, so filtering does
  // not change how access is read.
  EXPECT_EQ(read->grants,
            (PermissionGrants{{domain::FieldSubject{"A__c", "C__c"},
                               full->grants.at(domain::FieldSubject{"A__c", "C__c"})}}));
  EXPECT_EQ(read->unrecognised, (UnrecognisedPermissions{{domain::TabSubject{"T"}, "Shown"}}));
  // One name under two sections names two subjects, so neither reader sees a duplicate.
  EXPECT_TRUE(full->grants.contains(domain::ObjectSubject{"A__c"}));
}

// Texts split by references, comments and CDATA are read whole, each child's its own, in every
// block.
TEST(PermissionReader, ReadsChildTextsWrittenInPieces) {
  // Each copy fills "{}" with its own letter, so "A.B&#95;C" reads as A.B_C. The editable text "
  // fa", a comment, then "lse" reads as false. The readable text, CDATA "t" plus "r", "&#117;" and
  // "e\n", reads as true, so each field is read-only.
  const std::string block =
      "<fieldPermissions><editable> fa<!-- x -->lse</editable><field>A.{}&#95;C</field>"
      "<readable><![CDATA[t]]>r&#117;e\n</readable></fieldPermissions>";
  const std::string text = permission_reader_document(
      kPermissionReaderSet, fmt::format(fmt::runtime(block + block + block), "B", "D", "E"));
  auto read = read_permission_entries(text, kPermissionReaderSet);
  ASSERT_TRUE(read.has_value()) << read.error();
  const domain::FieldAccess read_only{true, false};
  EXPECT_EQ(read->grants, (PermissionGrants{{domain::FieldSubject{"A", "B_C"}, read_only},
                                            {domain::FieldSubject{"A", "D_C"}, read_only},
                                            {domain::FieldSubject{"A", "E_C"}, read_only}}));
}

// The root must be the key's kind in the metadata namespace. Text that is broken, cut off or has
// no root fails rather than reading as a container granting nothing.
TEST(PermissionReader, RefusesDocumentsThatAreNotThePermissionContainer) {
  struct Case {
    std::string_view what;
    PermissionComponentKey key;
    std::string text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"profile root for a permission set", kPermissionReaderSet,
       permission_reader_document(kPermissionReaderProfile, ""),
       "Expected PermissionSet metadata for PermissionSet 'Billing'"},
      {"permission set root for a profile", kPermissionReaderProfile, "<PermissionSet/>",
       "Expected Profile metadata for Profile 'Sales Rep'"},
      {"root in another namespace", kPermissionReaderProfile,
       R"(<Profile xmlns="urn:other"></Profile>)",
       "Expected Profile metadata for Profile 'Sales Rep'"},
      {"doctype", kPermissionReaderSet,
       "<!DOCTYPE x>" + permission_reader_document(kPermissionReaderSet, ""),
       "doctype is not allowed in PermissionSet 'Billing'"},
      {"broken markup", kPermissionReaderSet,
       permission_reader_document(kPermissionReaderSet, "<label>a</labl>"),
       "could not parse permission metadata: "},
      // A cut-off document must not read as a container that grants less.
      {"cut off", kPermissionReaderSet,
       R"(<PermissionSet xmlns="http://soap.sforce.com/2006/04/metadata"><classAccesses>)"
       "<apexClass>A</apexClass><enabled>true</enabled></classAccesses>",
       "could not parse permission metadata: document is not properly closed"},
      // Nor may a document with no container at all read as one that grants nothing.
      {"empty", kPermissionReaderSet, "",
       "could not parse permission metadata: document has no root element"},
      {"declaration only", kPermissionReaderProfile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
       "could not parse permission metadata: document has no root element"},
      {"plain text", kPermissionReaderSet, "not a permission set",
       "could not parse permission metadata: document has no root element"},
  };
  // starts_with is used because parse failures append the parser's own detail after the fixed
  // prefix.
  for (const Case& c : cases) {
    auto read = read_permission_entries(c.text, c.key);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_TRUE(read.error().starts_with(c.expected)) << c.what << ": " << read.error();
  }
}

// Unmodelled sections are ignored, even with invalid values or the unknown entity &nbsp;. In
// classAccesses, the foreign-namespace enabled holding "bad" and the unknown note child are
// ignored too. A fieldPermissions nested inside another element is not read as a block.
TEST(PermissionReader, LeavesUnmodelledSectionsAndForeignChildrenAlone) {
  const std::string body =
      "<userPermissions><enabled>maybe</enabled></userPermissions>"
      "<applicationVisibilities/>"
      "<label>R&nbsp;D</label>"
      "<layoutAssignments><layout>x</layout><layout>y</layout></layoutAssignments>"
      R"(<classAccesses><apexClass>Svc</apexClass><o:enabled xmlns:o="urn:other">bad</o:enabled>)"
      "<enabled>true</enabled><note>ignored</note></classAccesses>"
      "<other><fieldPermissions/></other>";
  auto read = read_permission_entries(permission_reader_document(kPermissionReaderSet, body),
                                      kPermissionReaderSet);
  ASSERT_TRUE(read.has_value()) << read.error();
  const PermissionGrants expected{{domain::ApexClassSubject{"Svc"}, domain::EnabledAccess{true}}};
  EXPECT_EQ(read->grants, expected);
}

TEST(PermissionReader, LoadRefusesUnreadableAndNonUtf8Files) {
  // The process id in the folder name keeps concurrent runs apart, and remove_all first clears
  // anything left behind.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qm-permission-reader-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  retrieval::testing_support::write_text(
      folder / "bad.xml", permission_reader_document(kPermissionReaderSet, "<label>\xff</label>"));
  // A link to a valid fixture must still fail to load, so load does not read through symlinks.
  std::filesystem::create_symlink(fixture_path("permission_set_all_grants.xml"),
                                  folder / "link.xml");
  auto bad = load_permission_document(folder / "bad.xml", kPermissionReaderSet);
  auto missing = load_permission_document(folder / "missing.xml", kPermissionReaderSet);
  auto link = load_permission_document(folder / "link.xml", kPermissionReaderSet);
  // All three loads finish before the folder is removed, so the assertions below cannot leave it
  // behind.
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "permission metadata is not valid UTF-8: invalid utf-8 sequence of 1 "
                         "bytes from index 70");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "Could not read permission metadata: No such file or directory (os error 2)");
  ASSERT_FALSE(link.has_value());
  EXPECT_TRUE(link.error().starts_with("Could not read permission metadata: ")) << link.error();
}

// The lenient reader returns the text of a direct child of the root. An unknown entity is dropped
// ("R&nbsp;D" gives "RD") instead of failing, an empty element gives "", and a child nested deeper
// gives nothing.
TEST(PermissionDocumentValue, ReadsLabelDescriptionAndLicenseLeniently) {
  const std::string text = fixture_text("permission_set_all_grants.xml");
  EXPECT_EQ(read_permission_document_value(text, "description"), "Finance & billing");
  EXPECT_EQ(read_permission_document_value(text, "label"), "Billing");
  EXPECT_EQ(read_permission_document_value(text, "missing"), std::nullopt);
  EXPECT_EQ(
      read_permission_document_value(
          permission_reader_document(kPermissionReaderSet, "<label>R&nbsp;D</label>"), "label"),
      "RD");
  EXPECT_EQ(read_permission_document_value(
                permission_reader_document(kPermissionReaderSet, "<description/>"), "description"),
            "");
  // A label written in a CDATA section is still the label, not an empty one.
  EXPECT_EQ(read_permission_document_value(
                permission_reader_document(kPermissionReaderSet, "<label><![CDATA[R&D]]></label>"),
                "label"),
            "R&D");
  EXPECT_EQ(
      read_permission_document_value(
          permission_reader_document(kPermissionReaderSet, "<x><label>no</label></x>"), "label"),
      std::nullopt);

  // The license is cut to 2000 characters, so 2500 'L's give 2000. The cut counts characters, so
  // 2100 two-byte letters give the first 4000 bytes. Blank text or a cut-off document gives
  // nothing.
  EXPECT_EQ(read_permission_license(text), "Salesforce");
  const std::string long_license(2500, 'L');
  EXPECT_EQ(read_permission_license(permission_reader_document(
                kPermissionReaderSet, "<license>" + long_license + "</license>")),
            std::string(2000, 'L'));
  // Characters, not bytes: 2000 two-byte letters.
  std::string accented;
  for (int i = 0; i < 2100; ++i) {
    accented += "\xc3\xa9";
  }
  EXPECT_EQ(read_permission_license(permission_reader_document(
                kPermissionReaderSet, "<license>" + accented + "</license>")),
            accented.substr(0, 4000));
  EXPECT_EQ(read_permission_license(
                permission_reader_document(kPermissionReaderSet, "<license>   </license>")),
            std::nullopt);
  EXPECT_EQ(read_permission_license("<PermissionSet><license>x</lic"), std::nullopt);
}

TEST(PermissionModel, KeysSubjectsAndUserPermissions) {
  // Keys order by kind before name: the "Billing" permission set sorts before a profile named "A".
  EXPECT_LT(kPermissionReaderSet, (PermissionComponentKey{PermissionContainerKind::Profile, "A"}));
  EXPECT_EQ(format_permission_subject(domain::RecordTypeSubject{"Invoice__c", "Credit"}),
            "Invoice__c.Credit");
  EXPECT_EQ(format_permission_subject(domain::TabSubject{"standard-Account"}), "standard-Account");
  EXPECT_EQ(permission_subject_kind_name(permission_subject_kind(domain::ApexPageSubject{"P"})),
            "APEX_PAGE");
  // A name of only whitespace is refused with std::logic_error.
  EXPECT_THROW(new_permission_component_key(PermissionContainerKind::Profile, " \t"),
               std::logic_error);
  // A user permission is known when "Permissions" plus the name is a field key. The match is case
  // sensitive, and a name already carrying the prefix is not known.
  const std::map<std::string, std::string> fields{{"PermissionsApiEnabled", "API Enabled"}};
  EXPECT_TRUE(is_known_user_permission(fields, "ApiEnabled"));
  EXPECT_FALSE(is_known_user_permission(fields, "apiEnabled"));
  EXPECT_FALSE(is_known_user_permission(fields, "PermissionsApiEnabled"));
}

} // namespace
} // namespace quillmark::documents
