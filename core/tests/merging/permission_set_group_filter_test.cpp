// Permission set group filter: which entries go under the two flags, trimmed case-sensitive
// names, byte-exact cuts and reader failures.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merging/permission_set_group_filter.h"

namespace quillmark::merging {
namespace {

// Opening root tag in the metadata namespace, shared by both builders below.
constexpr std::string_view kPermissionSetGroupFilterOpen =
    R"(<PermissionSetGroup xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Leaves the root open, for the cut-short case.
std::string permission_set_group_filter_open_only(std::string_view body) {
  std::string text(kPermissionSetGroupFilterOpen);
  text += body;
  return text;
}

// A complete group with no declaration and no whitespace around the body.
std::string group(std::string_view body) {
  return std::string(kPermissionSetGroupFilterOpen) + std::string(body) + "</PermissionSetGroup>";
}

// Only Sales goes by default; the muting flag adds muting entries and the namespaced flag adds the
// prefixed name, while Kept, passed as the second argument, stays under every combination.
TEST(PermissionSetGroupFilter, FlagsDecideWhichEntriesAreCandidates) {
  const std::string text = group("<permissionSets>Sales</permissionSets>"
                                 "<permissionSets>ns__Managed</permissionSets>"
                                 "<mutingPermissionSets>Mute</mutingPermissionSets>"
                                 "<permissionSets>Kept</permissionSets>");
  struct Case {
    bool filter_muting;
    bool filter_namespaced;
    std::set<std::string> removed;
  };
  const Case cases[] = {
      {false, false, {"Sales"}},
      {true, false, {"Mute", "Sales"}},
      {false, true, {"Sales", "ns__Managed"}},
      {true, true, {"Mute", "Sales", "ns__Managed"}},
  };
  for (const Case& c : cases) {
    auto result = filter_permission_set_group(text, {"Kept"}, c.filter_muting, c.filter_namespaced);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->removed, c.removed) << c.filter_muting << c.filter_namespaced;
    // total is four whichever entries are removed.
    EXPECT_EQ(result->total, 4U);
    for (const std::string& name : c.removed) {
      EXPECT_EQ(result->text.find(">" + name + "<"), std::string::npos) << name;
    }
    EXPECT_NE(result->text.find(">Kept<"), std::string::npos);
  }
}

// A keep list holding sales_ops does not match Sales_Ops; names are trimmed and built from the
// text of child elements, CDATA and entities.
TEST(PermissionSetGroupFilter, NamesAreTrimmedConcatenatedAndCaseSensitive) {
  const std::string text =
      group("<permissionSets> Sales_Ops\n</permissionSets>"
            "<mutingPermissionSets>Sales_Ops</mutingPermissionSets>"
            "<permissionSets>A<x>B</x><![CDATA[C]]>&amp;</permissionSets>"
            "<permissionSets>  </permissionSets>"
            "<permissionSets/>"
            "<description><permissionSets>Deep</permissionSets></description>");
  auto result = filter_permission_set_group(text, {"sales_ops"}, true, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  // removed is ordered, so the trimmed empty name comes first; the two Sales_Ops entries give one
  // name, and total comes to 3.
  EXPECT_THAT(result->removed, ::testing::ElementsAre("", "ABC&", "Sales_Ops"));
  EXPECT_EQ(result->total, 3U);
  // The self-closing entry and the one nested in description stay, since neither is removed.
  EXPECT_EQ(result->text,
            group("<permissionSets/>"
                  "<description><permissionSets>Deep</permissionSets></description>"));
}

// An entry alone on its line is cut along with its indent and line end; one that shares a line
// with description is cut by itself, leaving the line.
TEST(PermissionSetGroupFilter, CutsWholeLinesOnlyForEntriesAloneOnTheirLine) {
  for (std::string_view eol : {"\n", "\r\n"}) {
    const std::string e(eol);
    // Both leading byte order marks are kept in the output.
    const std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF" +
                             std::string(kPermissionSetGroupFilterOpen) + e +
                             "    <description>D</description><permissionSets>A</permissionSets>" +
                             e + "\t<permissionSets>B</permissionSets>" + e + "    <!-- keep -->" +
                             e + "</PermissionSetGroup>";
    auto result = filter_permission_set_group(text, {}, true, true);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, "\xEF\xBB\xBF\xEF\xBB\xBF" +
                                std::string(kPermissionSetGroupFilterOpen) + e +
                                "    <description>D</description>" + e + "    <!-- keep -->" + e +
                                "</PermissionSetGroup>");
  }
}

// Without the metadata namespace on the root, no element counts, so the text comes back unchanged
// with a total of zero.
TEST(PermissionSetGroupFilter, OutsideTheMetadataNamespaceNothingIsAnEntry) {
  const std::string text =
      "<PermissionSetGroup><permissionSets>A</permissionSets></PermissionSetGroup>";
  auto result = filter_permission_set_group(text, {}, true, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->text, text);
  EXPECT_EQ(result->total, 0U);
  EXPECT_TRUE(result->removed.empty());
}

// A group cut short after complete tags would go back to the org without its tail.
TEST(PermissionSetGroupFilter, MismatchedEndTagAndCutShortDocumentFail) {
  // A mismatched end tag is refused.
  EXPECT_FALSE(
      filter_permission_set_group(group("<permissionSets>A</label>"), {}, true, true).has_value());
  // Complete entries inside a root that is never closed are refused with this message.
  auto cut_short = filter_permission_set_group(
      permission_set_group_filter_open_only("<permissionSets>A</permissionSets>"), {}, true, true);
  ASSERT_FALSE(cut_short.has_value());
  EXPECT_EQ(cut_short.error(), "document is not properly closed");
}

} // namespace
} // namespace quillmark::merging
