// Tests of release-gated tag removal: what counts as a gated element, whole-line cuts, the count,
// byte-order marks and the failures.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "merging/release_gated_tags.h"

namespace quillmark::merging {
namespace {

// Gives the root the metadata namespace and ends the prolog and the root end tag with CR LF; {0}
// names the root in both its start and end tags.
std::string release_gated_tags_document(std::string_view root, std::string_view children) {
  return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                     "<{0} xmlns=\"http://soap.sforce.com/2006/04/metadata\">{1}</{0}>\r\n",
                     root, children);
}

TEST(ReleaseGatedTagsTest, RemovesWholeLinesOfGatedValuesOnly) {
  struct Case {
    std::string name;
    std::string type;
    std::string children;
    // removed is how many gated elements the pass must report.
    std::string expected_children; // empty: no change
    std::size_t removed;
  };
  // The removed cases show the element going with its indentation and line break. A padded value
  // still matches after trim, even across lines. The zero cases show an exact, case-sensitive
  // match on tag and value, only among the root's direct children in the metadata namespace, with
  // character references not decoded.
  const std::vector<Case> cases = {
      {"own line", "ExpressionSetDefinition",
       "\r\n    <label>L</label>\r\n    <usageSubtype>RevenueCloud</usageSubtype>\r\n"
       "    <!-- kept -->\r\n",
       "\r\n    <label>L</label>\r\n    <!-- kept -->\r\n", 1},
      {"padded value", "ExpressionSetDefinition",
       "\n  <usageSubtype>\n      RevenueCloud  \n  </usageSubtype>\n  <x>&amp;</x>\n",
       "\n  <x>&amp;</x>\n", 1},
      {"shares its line", "ExpressionSetDefinition",
       "\n  <a/><usageSubtype>RevenueCloud</usageSubtype>\n  <b/>\n", "\n  <a/>  <b/>\n", 1},
      {"two removed", "PricingRecipe",
       "\n <pricingUsageSubType>RevenueCloud</pricingUsageSubType>\n <c/>\n"
       " <pricingUsageSubType>RevenueCloud</pricingUsageSubType>\n",
       "\n <c/>\n", 2},
      {"lower case value", "ExpressionSetDefinition", "<usageSubtype>revenuecloud</usageSubtype>",
       "", 0},
      {"longer value", "ExpressionSetDefinition", "<usageSubtype>RevenueClouds</usageSubtype>", "",
       0},
      {"nested", "ExpressionSetDefinition", "<v><usageSubtype>RevenueCloud</usageSubtype></v>", "",
       0},
      {"tag spelled otherwise", "PricingRecipe",
       "<pricingUsageSubtype>RevenueCloud</pricingUsageSubtype>", "", 0},
      {"value by reference", "ExpressionSetDefinition",
       "<usageSubtype>Revenue&#67;loud</usageSubtype>", "", 0},
      {"self-closing tag", "ExpressionSetDefinition", "<usageSubtype/>", "", 0},
      {"foreign namespace", "ExpressionSetDefinition",
       "<o:usageSubtype xmlns:o=\"urn:o\">RevenueCloud</o:usageSubtype>", "", 0},
  };
  for (const Case& c : cases) {
    const std::string input = release_gated_tags_document(c.type, c.children);
    auto result = strip_release_gated_tags(input, c.type);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    // When nothing matches, the success value is an empty optional rather than an unchanged copy
    // of the text.
    if (c.removed == 0) {
      EXPECT_FALSE(result->has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(result->has_value()) << c.name;
    EXPECT_EQ((*result)->text, release_gated_tags_document(c.type, c.expected_children)) << c.name;
    EXPECT_EQ((*result)->removed, c.removed) << c.name;
    // value reports the gated value that was matched, the same for both element names.
    EXPECT_EQ((*result)->value, "RevenueCloud") << c.name;
    // A second pass over the output must find nothing, so a cut can never expose another gated
    // element.
    auto again = strip_release_gated_tags((*result)->text, c.type);
    ASSERT_TRUE(again.has_value()) << c.name;
    EXPECT_FALSE(again->has_value()) << c.name << ": a second pass still removed something";
  }
}

// Two marks stay in front, and the cut still lands on the element, so offsets found after the
// marks are shifted back by their six bytes.
TEST(ReleaseGatedTagsTest, ByteOrderMarksStayAndShiftTheCut) {
  const std::string marks = "\xEF\xBB\xBF\xEF\xBB\xBF";
  const std::string input =
      marks +
      release_gated_tags_document("ExpressionSetDefinition",
                                  "\n    <usageSubtype>RevenueCloud</usageSubtype>\n    <a/>\n");
  auto result = strip_release_gated_tags(input, "ExpressionSetDefinition");
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->text,
            marks + release_gated_tags_document("ExpressionSetDefinition", "\n    <a/>\n"));
  // tag reports which element name was removed for this root type.
  EXPECT_EQ((*result)->tag, "usageSubtype");
}

TEST(ReleaseGatedTagsTest, FailuresAndTypesWithoutARule) {
  struct Case {
    std::string text;
    std::string type;
    std::string expected;
  };
  // The root must be exactly the type asked for and must carry the metadata namespace. The same
  // message comes for a longer name, for a root with no namespace, and for a document holding only
  // a comment. A root that is never closed gets its own constant instead.
  const std::vector<Case> cases = {
      {release_gated_tags_document("ExpressionSetDefinitionVersion", ""), "ExpressionSetDefinition",
       "root element must be ExpressionSetDefinition"},
      {"<PricingRecipe><a/></PricingRecipe>", "PricingRecipe",
       "root element must be PricingRecipe"},
      {"<!-- nothing -->", "PricingRecipe", "root element must be PricingRecipe"},
      {"<PricingRecipe xmlns=\"http://soap.sforce.com/2006/04/metadata\"><a/>", "PricingRecipe",
       std::string(kGatedDocumentNotClosed)},
  };
  for (const Case& c : cases) {
    auto result = strip_release_gated_tags(c.text, c.type);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.expected);
  }
  auto mismatched = strip_release_gated_tags(
      release_gated_tags_document("PricingRecipe", "<pricingUsageSubType>x</label>"),
      "PricingRecipe");
  ASSERT_FALSE(mismatched.has_value());
  // Only the substring "byte" is checked, so the wording of the offset is left free.
  EXPECT_NE(mismatched.error().find("byte"), std::string::npos) << mismatched.error();
  // A type with no rule gives success with nothing removed, even for text that cannot be read.
  auto flow = strip_release_gated_tags("<Flow><broken", "Flow");
  ASSERT_TRUE(flow.has_value());
  EXPECT_FALSE(flow->has_value());
}

// A byte that is not UTF-8 right after a gated element once made the cut land inside a
// sequence and throw; every such document is refused with the decoder's description instead.
TEST(ReleaseGatedTagsTest, TextThatIsNotUtf8IsRefusedWithoutThrowing) {
  // expected is a format string whose {} is filled with the offset of the bad byte.
  struct Case {
    std::string children;
    std::string expected;
  };
  const std::string gated = "\n    <usageSubtype>RevenueCloud</usageSubtype>";
  const std::vector<Case> cases = {
      {gated + "\x80\n", "invalid utf-8 sequence of 1 bytes from index {}"},
      {gated + "\n    <label>\xFF</label>\n", "invalid utf-8 sequence of 1 bytes from index {}"},
      {gated + "\n    <label>\xE2\x82</label>\n",
       "invalid utf-8 sequence of 2 bytes from index {}"},
  };
  for (const Case& c : cases) {
    const std::string text = release_gated_tags_document("ExpressionSetDefinition", c.children);
    // The rest of the text is ASCII, so the first of these lead bytes is the bad one; its offset
    // counts from the start of the whole text, prolog included.
    const std::size_t bad = text.find_first_of("\x80\xFF\xE2");
    // Declared first so that ASSERT_NO_THROW wraps only the call and the assignment.
    std::expected<std::optional<ReleaseGatedRemoval>, std::string> result;
    ASSERT_NO_THROW(result = strip_release_gated_tags(text, "ExpressionSetDefinition"))
        << c.children;
    ASSERT_FALSE(result.has_value()) << c.children;
    // fmt::runtime is needed because the format string is a runtime value, not a literal checked
    // at compile time.
    EXPECT_EQ(result.error(),
              "metadata is not valid UTF-8: " + fmt::format(fmt::runtime(c.expected), bad));
  }
}

// A root written as one self-closing tag is a document without children, not a missing root.
TEST(ReleaseGatedTagsTest, SelfClosingRootHoldsNothingToRemove) {
  // Here a self-closing root is read as empty and gives success with nothing removed, unlike
  // merge_field_tracking, which refuses one.
  auto result = strip_release_gated_tags(
      "<PricingRecipe xmlns=\"http://soap.sforce.com/2006/04/metadata\"/>\n", "PricingRecipe");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());
}

} // namespace
} // namespace quillmark::merging
