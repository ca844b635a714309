// Profile reference filter: whole blocks go when any reference is left out, counts of total and
// kept references, and byte-exact cuts.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../documents/fixture_text.h"
#include "merging/profile_reference_filter.h"

namespace quillmark::merging {
namespace {

using ProfileReferenceFilterKind = documents::PermissionReferenceKind;
using documents::testing::fixture_text;

constexpr std::string_view kProfileReferenceFilterOpen =
    R"(<Profile xmlns="http://soap.sforce.com/2006/04/metadata">)";

std::string profile_reference_filter_open_only(std::string_view body) {
  std::string text(kProfileReferenceFilterOpen);
  text += body;
  return text;
}

TEST(ProfileReferenceFilter, NothingToLeaveOutKeepsTheTextAndEveryReference) {
  const std::string text = fixture_text("permission_refs_profile.xml");
  auto result = filter_profile_references(text, {});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->text, text);
  EXPECT_TRUE(result->removed_references.empty());
  EXPECT_EQ(result->total_references, 7U);
  EXPECT_EQ(result->kept_references, result->total_references);
}

TEST(ProfileReferenceFilter, CutsWholeLayoutAssignmentsAndCountsTheirOtherReference) {
  const std::string text = fixture_text("permission_refs_profile.xml");
  // The map's own order of keys decides nothing here; ElementsAre fixes the order of
  // removed_references, with ApexClass listed before RecordType.
  auto result = filter_profile_references(
      text, {{ProfileReferenceFilterKind::RecordType, {"Account.Business"}},
             {ProfileReferenceFilterKind::ApexClass, {"InvoiceService"}}});
  ASSERT_TRUE(result.has_value()) << result.error();
  // Only the two named references are reported as removed, even though the cut layout assignment
  // also carried a layout reference.
  EXPECT_THAT(
      result->removed_references,
      ::testing::ElementsAre(
          documents::PermissionReference{ProfileReferenceFilterKind::ApexClass, "InvoiceService"},
          documents::PermissionReference{ProfileReferenceFilterKind::RecordType,
                                         "Account.Business"}));
  EXPECT_EQ(result->total_references, 7U);
  // The layout of the cut assignment stays uncounted: total - kept - removed = 1.
  EXPECT_EQ(result->kept_references, 4U);
  EXPECT_EQ(result->text.find("InvoiceService"), std::string::npos);
  EXPECT_EQ(result->text.find("Account-Account Layout"), std::string::npos);
  // The custom line is now followed directly by the fieldPermissions line, so the cut block went
  // with its own line and left no empty line behind.
  EXPECT_NE(result->text.find("    <custom>false</custom>\n    <fieldPermissions>"),
            std::string::npos);
  // A layout assignment whose record type is not left out stays, so blocks are matched by their
  // references and not by element name alone.
  EXPECT_NE(result->text.find("Case-Case Layout"), std::string::npos);
}

TEST(ProfileReferenceFilter, CutsEveryBlockOfALeftOutNameAndKeepsNeighbouringBytes) {
  // The document is built to stress byte-exact cuts: a byte-order mark, CR LF endings, a tab
  // setting that shares its line with other markup, and a second copy of A.F after a comment.
  const std::string text = "\xEF\xBB\xBF" + std::string(kProfileReferenceFilterOpen) +
                           "\r\n"
                           "    <tabVisibilities><tab>T</tab></tabVisibilities>\r\n"
                           "    <custom>true</custom><tabSettings><tab>T</tab></tabSettings>\r\n"
                           "    <fieldPermissions><field>A.F</field></fieldPermissions>\r\n"
                           "  <!-- c --><fieldPermissions><field>A.F</field></fieldPermissions>\r\n"
                           "    <fieldPermissions><field>A.G</field></fieldPermissions>\r\n"
                           "</Profile>\r\n";
  auto result = filter_profile_references(text, {{ProfileReferenceFilterKind::Tab, {"T"}},
                                                 {ProfileReferenceFilterKind::Field, {"A.F"}}});
  ASSERT_TRUE(result.has_value()) << result.error();
  // The tabVisibilities line goes whole and the CR LF goes with it. Cutting tabSettings leaves
  // "<custom>true</custom>" on its line. The comment stays before the cut A.F copy. Both A.F
  // blocks go and A.G stays.
  EXPECT_EQ(result->text, "\xEF\xBB\xBF" + std::string(kProfileReferenceFilterOpen) +
                              "\r\n"
                              "    <custom>true</custom>\r\n"
                              "  <!-- c -->\r\n"
                              "    <fieldPermissions><field>A.G</field></fieldPermissions>\r\n"
                              "</Profile>\r\n");
  EXPECT_THAT(result->removed_references,
              ::testing::ElementsAre(
                  documents::PermissionReference{ProfileReferenceFilterKind::Field, "A.F"},
                  documents::PermissionReference{ProfileReferenceFilterKind::Tab, "T"}));
  // Both counts are taken over distinct references: T, A.F and A.G make 3 even though five blocks
  // name them, and only A.G is kept, so 1. Each removed reference is also listed once.
  EXPECT_EQ(result->total_references, 3U);
  EXPECT_EQ(result->kept_references, 1U);
}

// The reader's failure reaches the caller as result.error(); the test checks only that a
// description is given, not its wording.
TEST(ProfileReferenceFilter, ReturnsTheReaderFailure) {
  auto result = filter_profile_references(
      profile_reference_filter_open_only(
          "<classAccesses><enabled>true</enabled></classAccesses></Profile>"),
      {{ProfileReferenceFilterKind::ApexClass, {"X"}}});
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
}

} // namespace
} // namespace quillmark::merging
