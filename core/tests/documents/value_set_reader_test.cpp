// The value set, group member and custom flag readers: what each one takes from a document, and
// the texts of the documents the two validating readers refuse.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_error_detail.h"
#include "documents/custom_flag_reader.h"
#include "documents/value_set_reader.h"

namespace quillmark::documents {
namespace {

using testing::detail_of;
using testing::path_of;

// Prepended with its leading space right after the root name, this attribute makes the opening tag
// of a CustomField root 12 + 48 + 1 = 61 bytes long.
constexpr std::string_view kValueSetReaderNamespace =
    R"( xmlns="http://soap.sforce.com/2006/04/metadata")";

std::string value_set_reader_document(std::string_view root, std::string_view body) {
  return "<" + std::string(root) + std::string(kValueSetReaderNamespace) + ">" + std::string(body) +
         "</" + std::string(root) + ">";
}

// Only a valueSetName inside an unprefixed valueSet that sits directly under the root counts. Its
// text is trimmed, and a blank value is passed over for the next non-empty one. A child element
// inside the name drops the capture entirely, giving nullopt rather than a partial "Co".
// References and CDATA are joined, so R&amp;&#68;<![CDATA[&x]]> reads as R&D&x. An empty-element
// root is not an error and yields nullopt.
TEST(FieldValueSetName, TakesTheFirstNamedValueSetDirectlyUnderTheRoot) {
  struct Case {
    std::string_view name;
    std::string text;
    std::optional<std::string> value_set;
  };
  const Case cases[] = {
      {"value set",
       value_set_reader_document("CustomField", "<valueSet><valueSetName> Colors\n</valueSetName>"
                                                "</valueSet>"),
       "Colors"},
      {"directly under the root",
       value_set_reader_document("CustomField", "<valueSetName>Colors</valueSetName>"),
       std::nullopt},
      {"foreign value set",
       value_set_reader_document("CustomField",
                                 R"(<o:valueSet xmlns:o="urn:other"><valueSetName>Colors)"
                                 "</valueSetName></o:valueSet>"),
       std::nullopt},
      {"deeper",
       value_set_reader_document("CustomField", "<a><valueSet><valueSetName>Colors</valueSetName>"
                                                "</valueSet></a>"),
       std::nullopt},
      {"first non-empty wins",
       value_set_reader_document("CustomField",
                                 "<valueSet><valueSetName> </valueSetName><valueSetName>B"
                                 "</valueSetName><valueSetName>C</valueSetName></valueSet>"),
       "B"},
      {"nested element stops the capture",
       value_set_reader_document("CustomField",
                                 "<valueSet><valueSetName>Co<b/>lors</valueSetName></valueSet>"),
       std::nullopt},
      {"references and CDATA",
       value_set_reader_document("CustomField",
                                 "<valueSet><valueSetName>R&amp;&#68;<![CDATA[&x]]></valueSetName>"
                                 "</valueSet>"),
       "R&D&x"},
      {"byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF" +
           value_set_reader_document("CustomField",
                                     "<valueSet><valueSetName>A</valueSetName></valueSet>"),
       "A"},
      {"empty-element root", "<CustomField" + std::string(kValueSetReaderNamespace) + "/>",
       std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The path argument is only carried into errors, so any name serves here.
    auto value_set = read_field_value_set_name("Account.Color__c.field-meta.xml", test.text);
    ASSERT_TRUE(value_set.has_value()) << detail_of(value_set.error());
    EXPECT_EQ(*value_set, test.value_set);
  }
}

// Members and muting sets land in one ordered set. Duplicates collapse, the padded " A " is
// trimmed, and the blank entry and the label are dropped. Entries that are nested or in a foreign
// namespace are ignored, as for the value set reader.
TEST(PermissionSetGroupMembers, CollectsMembersAndMutingSetsInOneSet) {
  struct Case {
    std::string_view name;
    std::string text;
    std::set<std::string> members;
  };
  const Case cases[] = {
      {"members and muting sets",
       value_set_reader_document(
           "PermissionSetGroup",
           "<permissionSets>B</permissionSets><permissionSets> A </permissionSets>"
           "<mutingPermissionSets>B</mutingPermissionSets><permissionSets> </permissionSets>"
           "<label>Sales</label>"),
       {"A", "B"}},
      {"character reference",
       value_set_reader_document("PermissionSetGroup", "<permissionSets>&#x41;dmin"
                                                       "</permissionSets>"),
       {"Admin"}},
      {"deeper and foreign ones ignored",
       value_set_reader_document("PermissionSetGroup",
                                 "<a><permissionSets>X</permissionSets></a>"
                                 R"(<o:permissionSets xmlns:o="urn:other">Y</o:permissionSets>)"),
       {}},
      {"empty-element root",
       "<PermissionSetGroup" + std::string(kValueSetReaderNamespace) + "/>",
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // An empty set, not an error, is the result when no member element qualifies.
    auto members =
        read_permission_set_group_members("Sales.permissionsetgroup-meta.xml", test.text);
    ASSERT_TRUE(members.has_value()) << detail_of(members.error());
    EXPECT_EQ(*members, test.members);
  }
}

// Both readers check the root element when it opens, before any closure check. That is why a
// CustomField document left open gets "root element must be PermissionSetGroup" from the group
// reader but "not properly closed" from the value set reader. A root without the metadata
// namespace fails the root check as well. The mismatch sits at byte 64, which is the 61-byte root
// tag plus the 3 bytes of <a>.
TEST(ValidatingReaders, RefuseDocumentsWithTheirTexts) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view value_set_detail;
    std::string_view members_detail;
  };
  const Case cases[] = {
      {"doctype", "<!DOCTYPE x><x/>", "doctype is not allowed", "doctype is not allowed"},
      {"no namespace", "<CustomField/>", "root element must be CustomField",
       "root element must be PermissionSetGroup"},
      {"comment only", "<!-- nothing -->", "document has no root element",
       "document has no root element"},
      {"left open", "<CustomField" + std::string(kValueSetReaderNamespace) + "><valueSet>",
       "document is not properly closed", "root element must be PermissionSetGroup"},
      {"end tag with nothing open",
       "<CustomField" + std::string(kValueSetReaderNamespace) + "/></valueSet>",
       "document is not properly closed", "root element must be PermissionSetGroup"},
      {"unknown entity captured",
       value_set_reader_document("CustomField",
                                 "<valueSet><valueSetName>&nbsp;</valueSetName></valueSet>"),
       "unknown entity: nbsp", "root element must be PermissionSetGroup"},
      {"mismatched end tag", value_set_reader_document("CustomField", "<a></b>"),
       "mismatched end tag: expected </a> but found </b> at byte 64",
       "root element must be PermissionSetGroup"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto value_set = read_field_value_set_name("f.field-meta.xml", test.text);
    ASSERT_FALSE(value_set.has_value());
    EXPECT_EQ(detail_of(value_set.error()), test.value_set_detail);
    // The error keeps the path it was given, so callers can name the offending file.
    EXPECT_EQ(path_of(value_set.error()), "f.field-meta.xml");
    auto members = read_permission_set_group_members("g.xml", test.text);
    ASSERT_FALSE(members.has_value());
    EXPECT_EQ(detail_of(members.error()), test.members_detail);
  }
  // A reference outside every captured text is not resolved.
  EXPECT_TRUE(read_permission_set_group_members(
      "g.xml", value_set_reader_document("PermissionSetGroup", "<label>&nbsp;</label>")));
}

// "true" and "false" are matched without regard to case, after trimming. The last recognised value
// wins, and unrecognised text such as "yes" or "x" leaves the earlier flag in place. Only
// unprefixed custom elements directly under the root count. Unlike the validating readers, this
// one reads past a doctype, skips the root check and accepts a document left open; &#116;rue
// resolves to true.
TEST(CustomFlag, ReadsTheLastTopLevelTrueOrFalse) {
  struct Case {
    std::string_view name;
    std::string text;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {"False", value_set_reader_document("Profile", "<custom>False</custom>"), false},
      {"TRUE", value_set_reader_document("Profile", "<custom> TRUE\n</custom>"), true},
      {"yes", value_set_reader_document("Profile", "<custom>yes</custom>"), std::nullopt},
      {"last one wins",
       value_set_reader_document("Profile", "<custom>true</custom><custom>false</custom>"), false},
      {"other text keeps the flag",
       value_set_reader_document("Profile", "<custom>true</custom><custom>x</custom>"), true},
      {"nested below the top", value_set_reader_document("Profile", "<a><custom>true</custom></a>"),
       std::nullopt},
      {"foreign namespace",
       value_set_reader_document("Profile", R"(<o:custom xmlns:o="urn:other">true</o:custom>)"),
       std::nullopt},
      {"doctype is read past",
       "<!DOCTYPE Profile>" + value_set_reader_document("Profile", "<custom>true</custom>"), true},
      {"byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF" + value_set_reader_document("Profile", "<custom>true</custom>"),
       true},
      {"no root check", value_set_reader_document("Other", "<custom>&#116;rue</custom>"), true},
      {"left open", "<Profile" + std::string(kValueSetReaderNamespace) + "><custom>true</custom>",
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto flag = read_custom_flag(test.text);
    ASSERT_TRUE(flag.has_value()) << flag.error();
    EXPECT_EQ(*flag, test.flag);
  }
  // Every reference of the document is resolved, captured or not.
  EXPECT_EQ(read_custom_flag(value_set_reader_document("Profile", "<label>&nbsp;</label>")).error(),
            "unknown entity: nbsp");
  // The byte is the offset of the mismatched end tag: <a> takes bytes 0 to 2, so </b> starts at 3.
  EXPECT_EQ(read_custom_flag("<a></b>").error(),
            "mismatched end tag: expected </a> but found </b> at byte 3");
}

} // namespace
} // namespace quillmark::documents
