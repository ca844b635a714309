// Expression set definition versions: reading entries, stripping them, removing named ones and
// sending the rest Inactive, and the status of a version document.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merging/expression_set_definition_versions.h"

namespace quillmark::merging {
namespace {

// Begins with a space, so it can be appended straight after an element name.
constexpr std::string_view kNamespace = R"( xmlns="http://soap.sforce.com/2006/04/metadata")";

// A complete namespaced expression set definition around `body`.
std::string definition(std::string_view body) {
  return "<ExpressionSetDefinition" + std::string(kNamespace) + ">" + std::string(body) +
         "</ExpressionSetDefinition>";
}

// A complete namespaced version document around `body`, used for the single-version tests and for
// the wrong-root case.
std::string version_document(std::string_view body) {
  return "<ExpressionSetDefinitionVersion" + std::string(kNamespace) + ">" + std::string(body) +
         "</ExpressionSetDefinitionVersion>";
}

// Builds one `<versions>` entry. An empty name leaves out `fullName`, which makes the entry
// unnamed. `status` is pasted in raw, so a caller can pass a full, empty or self-closing status
// element, or none at all.
std::string version(std::string_view name, std::string_view status) {
  std::string text = "<versions>";
  if (!name.empty()) {
    text += "<fullName>" + std::string(name) + "</fullName>";
  }
  text += std::string(status) + "<label>L</label></versions>";
  return text;
}

// Five entries, each on its own indented CRLF line after a byte-order mark and a label: V1 Active,
// V2 Draft, an unnamed entry with an empty status, V4 Inactive, and a name padded with spaces that
// has a self-closing status.
const std::string kDocument =
    "\xEF\xBB\xBF" + definition("\r\n    <label>Pricing</label>\r\n"
                                "    " +
                                version("Pricing_V1", "<status>Active</status>") +
                                "\r\n"
                                "    " +
                                version("Pricing_V2", "<status>Draft</status>") +
                                "\r\n"
                                "    " +
                                version("", "<status></status>") +
                                "\r\n"
                                "    " +
                                version("Pricing_V4", "<status>Inactive</status>") +
                                "\r\n"
                                "    " +
                                version(" Pricing_V5 ", "<status/>") + "\r\n");

TEST(ExpressionSetDefinitionVersions, StripRemovesEveryVersionWithItsLine) {
  // Stripping removes every entry, whatever its status.
  auto stripped = strip_expression_set_versions(kDocument);
  ASSERT_TRUE(stripped.has_value()) << stripped.error();
  // Each entry goes together with its indentation and line ending, so only the label line stays
  // inside the root.
  EXPECT_EQ(stripped->text, "\xEF\xBB\xBF" + definition("\r\n    <label>Pricing</label>\r\n"));
  // Removed names are listed in document order and exactly as written, padding included. The
  // unnamed entry is counted, not listed.
  EXPECT_THAT(stripped->removed,
              ::testing::ElementsAre("Pricing_V1", "Pricing_V2", "Pricing_V4", " Pricing_V5 "));
  EXPECT_EQ(stripped->unnamed, 1U);

  // A definition with no entries comes back unchanged, with nothing removed.
  const std::string none = definition("<label>L</label>");
  auto untouched = strip_expression_set_versions(none);
  ASSERT_TRUE(untouched.has_value());
  EXPECT_EQ(untouched->text, none);
  EXPECT_TRUE(untouched->removed.empty());
}

TEST(ExpressionSetDefinitionVersions, DeactivateRemovesNamedAndSetsTheRestInactive) {
  // Names match exactly, so `Pricing_V5` does not select the entry named ` Pricing_V5 `. Only V2
  // is removed.
  auto result =
      deactivate_expression_set_definition_versions(kDocument, {"Pricing_V2", "Pricing_V5"});
  ASSERT_TRUE(result.has_value()) << result.error();
  // Surviving entries are set to Inactive. The Active status and the empty status are both
  // rewritten. The padded entry keeps its self-closing `<status/>` exactly as it was.
  EXPECT_EQ(result->text,
            "\xEF\xBB\xBF" + definition("\r\n    <label>Pricing</label>\r\n"
                                        "    " +
                                        version("Pricing_V1", "<status>Inactive</status>") +
                                        "\r\n"
                                        "    " +
                                        version("", "<status>Inactive</status>") +
                                        "\r\n"
                                        "    " +
                                        version("Pricing_V4", "<status>Inactive</status>") +
                                        "\r\n"
                                        "    " +
                                        version(" Pricing_V5 ", "<status/>") + "\r\n"));
  // `kept` lists the named survivors in order, including the padded one whose status was not
  // touched. The unnamed survivor is only counted.
  EXPECT_THAT(result->kept, ::testing::ElementsAre("Pricing_V1", "Pricing_V4", " Pricing_V5 "));
  EXPECT_THAT(result->removed, ::testing::ElementsAre("Pricing_V2"));
  EXPECT_EQ(result->unnamed, 1U);

  // Running again on the output with the same removal changes nothing, so the operation is
  // idempotent.
  auto again = deactivate_expression_set_definition_versions(result->text, {"Pricing_V2"});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text, result->text);
}

TEST(ExpressionSetDefinitionVersions, RefusesOtherRootsAndUnclosedDocuments) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A version-document root is refused, and the message names both roots. A root without the
  // namespace is described as outside the metadata namespace. A root that is never closed gives
  // the unclosed message.
  const Case cases[] = {
      {version_document("<status>Active</status>"),
       "the root element is `ExpressionSetDefinitionVersion`, not `ExpressionSetDefinition`"},
      {"<ExpressionSetDefinition><versions/></ExpressionSetDefinition>",
       "the root element is `outside the metadata namespace`, not `ExpressionSetDefinition`"},
      {"<ExpressionSetDefinition" + std::string(kNamespace) + ">" + version("V", ""),
       std::string(kExpressionSetUnclosed)},
  };
  for (const Case& c : cases) {
    auto result = strip_expression_set_versions(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message);
  }
  // A self-closing namespaced root is a valid definition with nothing to strip.
  auto self_closed =
      strip_expression_set_versions("<ExpressionSetDefinition" + std::string(kNamespace) + "/>");
  ASSERT_TRUE(self_closed.has_value()) << self_closed.error();
}

// Only the first top-level status is examined. The comparison is exact, except that a
// CDATA-wrapped `Active` counts as the same word.
TEST(ExpressionSetVersionDocument, DeactivatesOnlyAnExactlyActiveStatus) {
  struct Case {
    std::string_view status;
    bool changed;
  };
  // A status written as CDATA is the same word.
  const Case cases[] = {{"Active", true},
                        {"<![CDATA[Active]]>", true},
                        {" Active ", false},
                        {"active", false},
                        {"Draft", false}};
  for (const Case& c : cases) {
    // The second `Active` status and the leading marks must come through unchanged.
    const std::string text =
        "\xEF\xBB\xBF\xEF\xBB\xBF" + version_document("\n  <status>" + std::string(c.status) +
                                                      "</status>\n  <status>Active</status>\n");
    auto result = deactivate_expression_set_version(text);
    ASSERT_TRUE(result.has_value()) << result.error();
    // A padded, lower-case or different status leaves the document alone and reports no change,
    // not an error.
    ASSERT_EQ(result->has_value(), c.changed) << c.status;
    if (c.changed) {
      EXPECT_EQ((*result)->text,
                "\xEF\xBB\xBF\xEF\xBB\xBF" +
                    version_document("\n  <status>Inactive</status>\n  <status>Active</status>\n"));
      // The former status is reported as the plain word, even when it was written as CDATA.
      EXPECT_EQ((*result)->former_status, "Active");
    }
  }
  // This check runs the other way round: a definition root is refused where a version document is
  // expected.
  auto other_root = deactivate_expression_set_version(definition("<status>Active</status>"));
  ASSERT_FALSE(other_root.has_value());
  EXPECT_EQ(other_root.error(),
            "the root element is `ExpressionSetDefinition`, not `ExpressionSetDefinitionVersion`");
}

TEST(ExpressionSetVersionDocument, ReadsTheParentDefinition) {
  // The nested parent inside `<x>` is passed over. The top-level parent is returned with its
  // entity decoded.
  auto parent = read_expression_set_version_parent(
      version_document("<x><expressionSetDefinition>Deep</expressionSetDefinition></x>"
                       "<expressionSetDefinition>Pricing&amp;Co</expressionSetDefinition>"));
  ASSERT_TRUE(parent.has_value()) << parent.error();
  EXPECT_EQ(*parent, "Pricing&Co");
  // A document without a parent element reads as an empty optional, not as an error.
  auto none = read_expression_set_version_parent(version_document("<label>L</label>"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
}

} // namespace
} // namespace quillmark::merging
