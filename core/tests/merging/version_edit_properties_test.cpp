// Properties of the version edits over generated documents with comments, CRLF endings,
// references and byte-order marks: the result reads again, only the edited elements change, and
// a second edit changes nothing more.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merging/context_definition_release.h"
#include "merging/expression_set_definition_versions.h"

namespace quillmark::merging {
namespace {

// Documents generated per property; each test seeds its own engine with a fixed number, so a
// failing document comes back on every run.
constexpr int kVersionEditPropertiesDocuments = 200;

// Three texts built in step from the same random choices, so each property compares against bytes
// known in advance.
struct Generated {
  std::string text;
  // The text as the edit should leave it when every status becomes Inactive.
  std::string deactivated;
  // The text without its versions, before blank lines are taken out.
  std::string without_versions;
};

// Shared bytes go into all three texts so they stay aligned outside the versions.
void append(Generated& doc, const std::string& same) {
  doc.text += same;
  doc.deactivated += same;
  doc.without_versions += same;
}

// Picks per document a CRLF or LF ending, zero to two byte-order marks and zero to four versions.
// Each version gets a space or tab indent, a fullName with a character reference and one of five
// statuses, including empty and space-padded ones.
Generated expression_set(std::mt19937& random) {
  // Uniform in [0, n - 1]; every call passes n of at least 2.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::string eol = pick(2) == 0 ? "\r\n" : "\n";
  const std::string statuses[] = {"Active", "Draft", "Inactive", "", " Active "};
  Generated doc;
  for (std::size_t marks = pick(3); marks > 0; --marks) {
    append(doc, "\xEF\xBB\xBF");
  }
  append(doc, "<?xml version=\"1.0\"?>" + eol +
                  R"(<ExpressionSetDefinition xmlns="http://soap.sforce.com/2006/04/metadata">)" +
                  eol + "    <!-- versions &amp; more -->" + eol);
  for (std::size_t i = 0, count = pick(5); i < count; ++i) {
    const std::string indent = pick(2) == 0 ? "    " : "\t";
    const std::string name = "<fullName>V" + std::to_string(i) + "&#95;x</fullName>";
    const std::string& status = statuses[pick(5)];
    const std::string head =
        indent + "<versions>" + eol + indent + "    " + name + eol + indent + "    <status>";
    const std::string tail =
        "</status>" + eol + indent + "    <label>A &lt; B</label>" + eol + indent + "</versions>";
    doc.text += head + status + tail + eol;
    // Every status, empty or padded included, must become exactly "Inactive" with the rest of the
    // element untouched.
    doc.deactivated += head + "Inactive" + tail + eol;
    // Only the version's indentation and line ending stay here; the strip test removes such lines
    // afterwards.
    doc.without_versions += indent + eol;
  }
  // The closing tag is sometimes left without a final line ending.
  append(doc, "</ExpressionSetDefinition>" + (pick(2) == 0 ? eol : std::string()));
  return doc;
}

TEST(VersionEditProperties, DeactivateTouchesOnlyStatuses) {
  std::mt19937 random(23);
  for (int n = 0; n < kVersionEditPropertiesDocuments; ++n) {
    const Generated doc = expression_set(random);
    // Called with an empty second argument.
    auto result = deactivate_expression_set_definition_versions(doc.text, {});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, doc.deactivated) << doc.text;
    // A second run must leave the text unchanged.
    auto again = deactivate_expression_set_definition_versions(result->text, {});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, result->text);
    for (const std::string& name : result->kept) {
      // The &#95; reference must come back resolved to '_' in each kept name.
      EXPECT_TRUE(name.ends_with("_x")) << name;
    }
  }
}

TEST(VersionEditProperties, StripTakesEveryVersionAndItsLine) {
  std::mt19937 random(29);
  for (int n = 0; n < kVersionEditPropertiesDocuments; ++n) {
    const Generated doc = expression_set(random);
    auto result = strip_expression_set_versions(doc.text);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::string expected = doc.without_versions;
    // The version lines go whole: the indentation kept above stood alone on its line.
    for (const std::string_view line : {"    \r\n", "\t\r\n", "    \n", "\t\n"}) {
      for (std::size_t at; (at = expected.find(line)) != std::string::npos;) {
        expected.erase(at, line.size());
      }
    }
    EXPECT_EQ(result->text, expected) << doc.text;
    auto again = strip_expression_set_versions(result->text);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, result->text);
    // Nothing is left to remove on a second run.
    EXPECT_TRUE(again->removed.empty());
  }
}

TEST(VersionEditProperties, ReleaseRewriteTouchesOnlyTheVersionContent) {
  std::mt19937 random(31);
  // Includes a value padded with CRLF and spaces, so the rewrite must replace the whole content of
  // the element, padding too.
  const std::string versions[] = {"62.0", "61", "61.0.1", "9.0", "\r\n  63.0\r\n  "};
  for (int n = 0; n < kVersionEditPropertiesDocuments; ++n) {
    const std::string eol = random() % 2 == 0 ? "\r\n" : "\n";
    const std::string head =
        std::string(random() % 2 == 0 ? "\xEF\xBB\xBF" : "") + "<?xml version=\"1.0\"?>" + eol +
        R"(<ContextDefinition xmlns="http://soap.sforce.com/2006/04/metadata">)" + eol +
        "    <!-- r&amp;d -->" + eol + "    <description>A &lt; B</description>" + eol +
        "    <releaseVersion>";
    const std::string tail = "</releaseVersion>" + eol + "</ContextDefinition>" + eol;
    const std::string& version = versions[random() % 5];
    auto result = rewrite_release_version(head + version + tail, "61.0");
    ASSERT_TRUE(result.has_value()) << result.error();
    // An empty inner result means the document was left as is, and the loop skips it. Otherwise
    // only the text between the releaseVersion tags may change.
    if (!result->has_value()) {
      continue;
    }
    EXPECT_EQ((*result)->text, head + "61.0" + tail);
    // Once rewritten, the document is left as is by the same target.
    auto again = rewrite_release_version((*result)->text, "61.0");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_FALSE(again->has_value());
  }
}

} // namespace
} // namespace quillmark::merging
