// User permission filter: reading blocks, cutting them byte-exactly, org permission names from a
// describe, and the wording of name lists.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merging/user_permission_filter.h"

namespace quillmark::merging {
namespace {

// The root start tag bound to the Metadata API namespace; the reader looks for blocks only under a
// root in this namespace, as the namespace test below shows.
constexpr std::string_view kUserPermissionFilterOpen =
    R"(<PermissionSet xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Wraps a body in the namespaced PermissionSet root, so each case spells out only the root's
// children.
std::string user_permission_filter_permission_set(std::string_view body) {
  return std::string(kUserPermissionFilterOpen) + std::string(body) + "</PermissionSet>";
}

// Names are trimmed of surrounding spaces and line breaks, and entity, character references and
// CDATA are resolved: "A&amp;B&#x43;<![CDATA[<D>]]>" reads as "A&BC<D>". Only direct children of
// the root count, so the block under <other> is skipped. Only a block's own <name> counts, so
// "Deeper" under <x> is not taken as a second name that would refuse the block.
TEST(UserPermissionBlocks, ReadsTrimmedResolvedNamesOfRootChildrenOnly) {
  const std::string text = user_permission_filter_permission_set(
      "<userPermissions><enabled>true</enabled><name>\n  ApiEnabled \r\n</name></userPermissions>"
      "<userPermissions><name>A&amp;B&#x43;<![CDATA[<D>]]></name></userPermissions>"
      "<other><userPermissions><name>Nested</name></userPermissions></other>"
      "<userPermissions><name>Outer</name><x><name>Deeper</name></x></userPermissions>");
  auto blocks = read_user_permission_blocks(text);
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  std::vector<std::string> names;
  for (const auto& block : *blocks) {
    names.push_back(block.name);
    // start is the byte offset of the block's '<' and end is one past its closing '>', so
    // text.substr(start, end - start) is the whole element.
    EXPECT_TRUE(text.substr(block.start).starts_with("<userPermissions>"));
    EXPECT_TRUE(text.substr(0, block.end).ends_with("</userPermissions>"));
  }
  EXPECT_THAT(names, ::testing::ElementsAre("ApiEnabled", "A&BC<D>", "Outer"));
}

// Two names, a name blank after trimming, an empty or missing name and a self-closed block all
// give the same invalid-block message. An XML-undefined entity fails the read with its own message
// wherever it appears, even outside any block, as in <description>.
TEST(UserPermissionBlocks, RefusesBlocksWithoutExactlyOneName) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::string invalid(kUserPermissionBlockInvalid);
  const Case cases[] = {
      {"<userPermissions><name>A</name><name>B</name></userPermissions>", invalid},
      {"<userPermissions><name>  </name></userPermissions>", invalid},
      {"<userPermissions><name/></userPermissions>", invalid},
      {"<userPermissions><enabled>true</enabled></userPermissions>", invalid},
      {"<userPermissions/>", invalid},
      {"<userPermissions><name>&nbsp;</name></userPermissions>", "unknown entity: nbsp"},
      {"<description>&bogus;</description>", "unknown entity: bogus"},
  };
  for (const Case& c : cases) {
    auto blocks = read_user_permission_blocks(user_permission_filter_permission_set(c.body));
    ASSERT_FALSE(blocks.has_value()) << c.body;
    EXPECT_EQ(blocks.error(), c.message) << c.body;
  }
  // A block and root left open fail the read; only the failure is checked here, not its message.
  auto unclosed = read_user_permission_blocks(std::string(kUserPermissionFilterOpen) +
                                              "<userPermissions><name>A</name>");
  EXPECT_FALSE(unclosed.has_value());
}

// Without the namespace no block is seen: nothing is counted or removed although "A" was asked
// for, and the call still succeeds.
TEST(UserPermissionBlocks, IgnoresElementsOutsideTheMetadataNamespace) {
  auto result = filter_user_permissions(
      "<PermissionSet><userPermissions><name>A</name></userPermissions></PermissionSet>", {"A"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->total_names, 0U);
  EXPECT_TRUE(result->removed_names.empty());
}

// An indented block alone on its line goes with its indentation and line break, whether the line
// ends in CRLF or LF. A block sharing a line with <label> goes alone, and the line's CRLF stays.
// The doubled byte-order mark, the prolog, the comment and the kept line's tab and trailing spaces
// come out unchanged.
TEST(UserPermissionFilter, CutsBlocksAndKeepsEveryOtherByte) {
  const std::string text =
      "\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" +
      std::string(kUserPermissionFilterOpen) +
      "\r\n"
      "    <!-- rights -->\r\n"
      "    <userPermissions>\r\n        <enabled>true</enabled>\r\n"
      "        <name>ApiEnabled</name>\r\n    </userPermissions>\r\n"
      "    <label>L</label><userPermissions><name>Gone</name></userPermissions>\r\n"
      "\t<userPermissions><name>Kept</name></userPermissions>  \r\n"
      "    <userPermissions><name>ApiEnabled</name></userPermissions>\n"
      "</PermissionSet>";
  auto result = filter_user_permissions(text, {"ApiEnabled", "Gone", "Missing"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->text, "\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" +
                              std::string(kUserPermissionFilterOpen) +
                              "\r\n"
                              "    <!-- rights -->\r\n"
                              "    <label>L</label>\r\n"
                              "\t<userPermissions><name>Kept</name></userPermissions>  \r\n"
                              "</PermissionSet>");
  // ApiEnabled is cut twice but reported once, and the absent "Missing" is neither reported nor an
  // error.
  EXPECT_THAT(result->removed_names, ::testing::ElementsAre("ApiEnabled", "Gone"));
  // Four blocks but three distinct names, so total_names counts names, not blocks.
  EXPECT_EQ(result->total_names, 3U);

  // Each distinct name is listed once, the duplicate ApiEnabled included only once.
  auto listed = list_document_user_permissions(text);
  ASSERT_TRUE(listed.has_value());
  EXPECT_THAT(*listed, ::testing::ElementsAre("ApiEnabled", "Gone", "Kept"));

  // An empty set of names returns the text byte for byte.
  auto untouched = filter_user_permissions(text, {});
  ASSERT_TRUE(untouched.has_value());
  EXPECT_EQ(untouched->text, text);
}

// A block closed by the wrong tag fails the whole filter, so no partly cut text is returned.
TEST(UserPermissionFilter, FailureLeavesNoText) {
  auto result = filter_user_permissions(
      user_permission_filter_permission_set("<userPermissions></x>"), {"A"});
  EXPECT_FALSE(result.has_value());
}

// Only names starting with "Permissions", case-sensitively, are taken, so "permissionsLower" and
// "Name" are dropped. Labels are keyed by the name with that prefix removed, which gives "" for
// the bare "Permissions". A label blank after trimming is left out, though its field stays in
// permission_fields.
TEST(OrgUserPermissions, TakesPermissionFieldsAndTheirNonBlankLabels) {
  cli::SObjectDescribe describe;
  // field.name takes a copy first because name is then moved into the map key.
  const auto add = [&](std::string name, std::string label) {
    cli::SObjectField field;
    field.name = name;
    field.label = std::move(label);
    describe.fields.emplace(std::move(name), std::move(field));
  };
  add("PermissionsApiEnabled", "API Enabled");
  add("PermissionsBlank", "  ");
  add("Permissions", "Bare");
  add("permissionsLower", "Lower");
  add("Name", "Name");
  const OrgUserPermissions org = user_permission_names_from_fields(describe);
  EXPECT_THAT(org.permission_fields,
              ::testing::ElementsAre("Permissions", "PermissionsApiEnabled", "PermissionsBlank"));
  EXPECT_THAT(org.labels, ::testing::ElementsAre(::testing::Pair("", "Bare"),
                                                 ::testing::Pair("ApiEnabled", "API Enabled")));
}

// Twelve names a to l show ten and then "... and 2 more"; exactly ten show no suffix; an empty set
// gives "".
TEST(FormatNameList, ListsTenNamesThenCountsTheRest) {
  std::set<std::string> names;
  for (char c = 'a'; c < 'a' + 12; ++c) {
    names.insert(std::string(1, c));
  }
  EXPECT_EQ(format_name_list(names), "a, b, c, d, e, f, g, h, i, j, ... and 2 more");
  names.erase("k");
  names.erase("l");
  EXPECT_EQ(format_name_list(names), "a, b, c, d, e, f, g, h, i, j");
  EXPECT_EQ(format_name_list({}), "");
}

} // namespace
} // namespace quillmark::merging
