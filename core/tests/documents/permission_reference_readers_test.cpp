// Permission reference readers: the blocks and byte ranges of reference-carrying sections, the
// references by kind, and the texts of documents whose blocks do not name exactly one thing.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/permission_reference_readers.h"
#include "fixture_text.h"

namespace quillmark::documents {
namespace {

using testing::fixture_text;
using Kind = PermissionReferenceKind;

// Wraps a body in a Profile root bound to the metadata namespace. The opening tag is 8 + 1 + 7 +
// 39 + 2 = 57 bytes long, so the body always starts at byte offset 57.
std::string profile(std::string_view body) {
  return R"(<Profile xmlns="http://soap.sforce.com/2006/04/metadata">)" + std::string(body) +
         "</Profile>";
}

// The fixture's sections come back in the order listed below. The second classAccesses block names
// the same class as the first and is still kept as its own entry.
TEST(PermissionReferenceBlocks, FindsEachSectionWithItsExactBytes) {
  const std::string text = fixture_text("permission_refs_profile.xml");
  auto blocks = read_permission_reference_blocks(text);
  // Printing the error text on failure shows the reader's own message instead of a bare false.
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  struct Expected {
    std::string_view section;
    std::vector<PermissionReference> references;
  };
  // A layoutAssignments block carries its layout first and, when present, a record type as its
  // second reference. The Case block shows that the record type may be absent.
  const Expected expected[] = {
      {"classAccesses", {{Kind::ApexClass, "InvoiceService"}}},
      {"fieldPermissions", {{Kind::Field, "Account.Rating"}}},
      {"layoutAssignments",
       {{Kind::Layout, "Account-Account Layout"}, {Kind::RecordType, "Account.Business"}}},
      {"layoutAssignments", {{Kind::Layout, "Case-Case Layout"}}},
      {"classAccesses", {{Kind::ApexClass, "InvoiceService"}}},
      {"customPermissions", {{Kind::CustomPermission, "R&D_Access"}}},
      {"tabVisibilities", {{Kind::Tab, "standard-Account"}}},
  };
  // This is an ASSERT rather than an EXPECT, so the indexed loop below never reads past the end of
  // expected.
  ASSERT_EQ(blocks->size(), std::size(expected));
  for (std::size_t index = 0; index < blocks->size(); ++index) {
    const PermissionReferenceBlock& block = (*blocks)[index];
    SCOPED_TRACE(expected[index].section);
    EXPECT_EQ(block.references, expected[index].references);
    // start and end are byte offsets into the text, with end exclusive. The cut must therefore run
    // from the section's opening tag through its closing tag.
    const std::string_view cut =
        std::string_view(text).substr(block.start, block.end - block.start);
    EXPECT_TRUE(cut.starts_with("<" + std::string(expected[index].section) + ">")) << cut;
    EXPECT_TRUE(cut.ends_with("</" + std::string(expected[index].section) + ">")) << cut;
  }
  // Cutting a block out leaves every other byte as it was.
  const PermissionReferenceBlock& rating = (*blocks)[1];
  std::string without = text;
  // Index 1 is the fieldPermissions block. Erasing exactly its byte range should remove the only
  // place the field name appears.
  without.erase(rating.start, rating.end - rating.start);
  EXPECT_EQ(without.find("Account.Rating"), std::string::npos);
  // If the result equals the two slices around the block, then no byte outside start..end belongs
  // to it.
  EXPECT_EQ(text.substr(0, rating.start) + text.substr(rating.end), without);
}

// Every malformed reference section gets the same fixed message, whatever the fault. Faults of the
// document as a whole keep their own texts.
TEST(PermissionReferenceBlocks, RefusesBlocksThatDoNotNameExactlyOneThing) {
  constexpr std::string_view kBadBlock = "a block does not carry exactly one non-empty reference";
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view message;
  };
  // Whitespace-only and self-closed elements count as empty. A document that ends inside an open
  // section is reported as a bad block, not as an unclosed root. The mismatch is reported at byte
  // 72, which is the 57-byte root tag plus the 15 bytes of <classAccesses>. Entities are resolved
  // even outside any section.
  const Case cases[] = {
      {"no field", profile("<fieldPermissions><readable>true</readable></fieldPermissions>"),
       kBadBlock},
      {"two fields",
       profile("<fieldPermissions><field>A.B</field><field>A.C</field></fieldPermissions>"),
       kBadBlock},
      {"blank field", profile("<fieldPermissions><field> \n </field></fieldPermissions>"),
       kBadBlock},
      {"empty section", profile("<fieldPermissions/>"), kBadBlock},
      {"empty field element", profile("<fieldPermissions><field/></fieldPermissions>"), kBadBlock},
      {"two record types",
       profile("<layoutAssignments><layout>L</layout><recordType>A</recordType>"
               "<recordType>B</recordType></layoutAssignments>"),
       kBadBlock},
      {"empty record type",
       profile("<layoutAssignments><layout>L</layout><recordType></recordType>"
               "</layoutAssignments>"),
       kBadBlock},
      {"ends inside a section",
       R"(<Profile xmlns="http://soap.sforce.com/2006/04/metadata"><classAccesses>)"
       "<apexClass>A</apexClass>",
       kBadBlock},
      {"ends inside the root",
       R"(<Profile xmlns="http://soap.sforce.com/2006/04/metadata"><custom>true</custom>)",
       "the document ended before its root element was closed"},
      {"unknown entity outside any section", profile("<description>&nbsp;</description>"),
       "unknown entity: nbsp"},
      {"bad character reference", profile("<custom>&#xD800;</custom>"),
       "character reference &#xD800; names the surrogate U+D800"},
      {"mismatched end tag", profile("<classAccesses></apexClass>"),
       "mismatched end tag: expected </classAccesses> but found </apexClass> at byte 72"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case must fail, and the whole error text is compared, not just a prefix.
    auto blocks = read_permission_reference_blocks(test.text);
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error(), test.message);
  }
}

// userPermissions carries two names but is not refused, because it has no row in the section
// table. The prefixed fieldPermissions is in another namespace, and the one nested inside
// description is not a section. All of them must be skipped.
TEST(PermissionReferenceBlocks, IgnoresSectionsOutsideTheTableAndTheNamespace) {
  const std::string text =
      profile("<userPermissions><name>A</name><name>B</name></userPermissions><loginIpRanges/>"
              R"(<o:fieldPermissions xmlns:o="urn:other"/>)"
              "<description><fieldPermissions/></description>");
  auto blocks = read_permission_reference_blocks(text);
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  EXPECT_TRUE(blocks->empty());
}

TEST(PermissionReferences, GroupsNamesByKind) {
  // Two leading byte-order marks are read past. The names are then grouped by kind.
  auto references = read_permission_references("\xEF\xBB\xBF\xEF\xBB\xBF" +
                                               fixture_text("permission_refs_profile.xml"));
  ASSERT_TRUE(references.has_value()) << references.error();
  // InvoiceService appears once although two blocks name it. The two layouts keep their fixture
  // order.
  const PermissionReferencesByKind expected{
      {Kind::Field, {"Account.Rating"}},
      {Kind::ApexClass, {"InvoiceService"}},
      {Kind::Tab, {"standard-Account"}},
      {Kind::RecordType, {"Account.Business"}},
      {Kind::Layout, {"Account-Account Layout", "Case-Case Layout"}},
      {Kind::CustomPermission, {"R&D_Access"}},
  };
  EXPECT_EQ(*references, expected);
}

TEST(PermissionReferences, MapsNamesToTheirTableRows) {
  // Element names are matched case-sensitively: "Field" and "FieldPermissions" find no row. An
  // element outside the table, such as name, gives nullopt.
  EXPECT_EQ(reference_kind_from_element("customMetadataType"), Kind::CustomMetadataType);
  EXPECT_EQ(reference_kind_from_element("customSetting"), Kind::CustomSetting);
  EXPECT_EQ(reference_kind_from_element("name"), std::nullopt);
  EXPECT_EQ(reference_kind_from_element("Field"), std::nullopt);
  EXPECT_EQ(reference_kind_from_element(""), std::nullopt);

  // tabSettings maps to the same Tab kind as tabVisibilities in the fixture, so two sections may
  // share one kind.
  const PermissionReferenceSection* settings = permission_reference_section("tabSettings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->reference.kind, Kind::Tab);
  const PermissionReferenceSection* layouts = permission_reference_section("layoutAssignments");
  ASSERT_NE(layouts, nullptr);
  ASSERT_TRUE(layouts->second_reference.has_value());
  EXPECT_EQ(layouts->second_reference->element, "recordType");
  EXPECT_EQ(permission_reference_section("customSettingAccesses")->reference.kind,
            Kind::CustomSetting);
  EXPECT_EQ(permission_reference_section("FieldPermissions"), nullptr);
  EXPECT_EQ(permission_reference_section("userPermissions"), nullptr);
}

} // namespace
} // namespace quillmark::documents
