// The constraint-model document: the writer's order and CDATA, reading back, the reader's accepted
// shapes and failure texts, and the names of its versions.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "revenue_documents/constraint_model_document.h"

namespace quillmark::revenue_documents::bundles {
namespace {

using ::testing::ElementsAre;

// The root start tag in the constraint model namespace; in_root wraps a body in it and its end
// tag.
constexpr std::string_view kOpenRoot =
    R"(<ConstraintModel xmlns="urn:tideloom:revenue-cloud:constraint-model">)";

std::string in_root(std::string_view body) {
  return std::string{kOpenRoot} + std::string{body} + "</ConstraintModel>";
}

// On failure this records a test error and returns an empty model so the caller's comparisons
// still run. The streamed error() is evaluated only when the expectation fails.
ConstraintModelDocument read_ok(std::string_view text) {
  auto read = read_constraint_model_document(text);
  EXPECT_TRUE(read.has_value()) << read.error().message;
  return read.value_or(ConstraintModelDocument{});
}

// The quote, ampersand and apostrophe make every tag using this pair check attribute escaping:
// &quot; and &amp; in the text, the apostrophe kept.
const std::vector<std::pair<std::string, std::string>> kLaptop{
    {"productName", "Laptop \"Pro\" & 'x'"}};

ConstraintModelDocument unordered_model() {
  ConstraintModelDocument document;
  document.name = "Laptop_Rules";
  document.definition = "<ExpressionSetDefinition>]]></ExpressionSetDefinition>";
  // The version names compare as strings, so V10 sorts between V1 and V2. The two V1 entries must
  // stay in this order. The texts hold a CR, a trailing ]], repeated terminators and padding, all
  // of which must survive exactly.
  document.versions = {
      {"V2", "Draft", "line 1\r\nline 2\r", "x"},
      {"V10", "Active", "shell ]]", "a]]>b]]>c"},
      {"V1", "Active", "", ""},
      {"V1", "Inactive", "dup", "  padded  "},
  };
  // Tags 0 and 2 are equal, and the writer keeps only one of them. The others differ by type, tag,
  // further attributes or a present unresolved value, which sets their written order.
  document.tags = {
      {"Product", "T1", kLaptop, std::nullopt},
      {"Product", "T1", kLaptop, "Product2:9 <"},
      {"Product", "T1", kLaptop, std::nullopt},
      {"Classification", "T0", {}, std::nullopt},
      {"Product", "T1", {{"a", "1"}, {"b", "2"}}, std::nullopt},
  };
  return document;
}

// Written form of unordered_model: four spaces per level, the definition's terminator split across
// two sections, and tags sorted by type, then tag, then further attributes, with a present
// unresolved value written last.
constexpr std::string_view kUnorderedModelText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ConstraintModel xmlns=\"urn:tideloom:revenue-cloud:constraint-model\">\n"
    "    <definition><![CDATA[<ExpressionSetDefinition>]]]]><![CDATA[></ExpressionSetDefinition>]]>"
    "</definition>\n"
    "    <versions>\n"
    "        <version name=\"V1\" status=\"Active\">\n"
    "            <shell><![CDATA[]]></shell>\n"
    "            <constraintModel><![CDATA[]]></constraintModel>\n"
    "        </version>\n"
    "        <version name=\"V1\" status=\"Inactive\">\n"
    "            <shell><![CDATA[dup]]></shell>\n"
    "            <constraintModel><![CDATA[  padded  ]]></constraintModel>\n"
    "        </version>\n"
    "        <version name=\"V10\" status=\"Active\">\n"
    "            <shell><![CDATA[shell ]]]]></shell>\n"
    "            <constraintModel><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>c]]></constraintModel>\n"
    "        </version>\n"
    "        <version name=\"V2\" status=\"Draft\">\n"
    "            <shell><![CDATA[line 1\r\nline 2\r]]></shell>\n"
    "            <constraintModel><![CDATA[x]]></constraintModel>\n"
    "        </version>\n"
    "    </versions>\n"
    "    <tags>\n"
    "        <tag type=\"Classification\" tag=\"T0\"/>\n"
    "        <tag type=\"Product\" tag=\"T1\" a=\"1\" b=\"2\"/>\n"
    "        <tag type=\"Product\" tag=\"T1\" productName=\"Laptop &quot;Pro&quot; &amp; 'x'\"/>\n"
    "        <tag type=\"Product\" tag=\"T1\" productName=\"Laptop &quot;Pro&quot; &amp; 'x'\" "
    "unresolved=\"Product2:9 &lt;\"/>\n"
    "    </tags>\n"
    "</ConstraintModel>\n";

TEST(ConstraintModelDocument, WritesVersionsAndTagsSorted) {
  EXPECT_EQ(write_constraint_model_document(unordered_model()), kUnorderedModelText);
}

// The name is never written, so it reads back empty, while the sorted order and every text come
// back byte for byte.
TEST(ConstraintModelDocument, ReadsBackSortedWithoutNameAndWithTextsExact) {
  ConstraintModelDocument expected = unordered_model();
  expected.name.clear();
  // Written order: V1 Active (2), V1 Inactive (3), V10 (1), V2 (0).
  expected.versions = {expected.versions[2], expected.versions[3], expected.versions[1],
                       expected.versions[0]};
  // Tag 2 is missing because the writer dropped it as a duplicate of tag 0.
  expected.tags = {expected.tags[3], expected.tags[4], expected.tags[0], expected.tags[1]};
  EXPECT_EQ(read_ok(kUnorderedModelText), expected);
}

TEST(ConstraintModelDocument, OrderOfTheModelDoesNotChangeTheText) {
  ConstraintModelDocument reversed = unordered_model();
  std::ranges::reverse(reversed.tags);
  // This swaps V2 and V10 but leaves the two V1 entries in place, because their relative order is
  // kept and would change the text.
  std::swap(reversed.versions[0], reversed.versions[1]);
  EXPECT_EQ(write_constraint_model_document(reversed), kUnorderedModelText);
}

// Forty versions alternate between the names B and A, with the index as status. Sorting by name
// must be stable, giving A1, A3 … A39 and then B0, B2 … B38.
TEST(ConstraintModelDocument, VersionsOfOneNameKeepTheirModelOrder) {
  ConstraintModelDocument document;
  for (int index = 0; index < 40; ++index) {
    document.versions.push_back({index % 2 == 0 ? "B" : "A", std::to_string(index), "", ""});
  }
  const ConstraintModelDocument read = read_ok(write_constraint_model_document(document));
  std::vector<std::string> statuses;
  for (const ConstraintModelVersion& version : read.versions) {
    statuses.push_back(version.name + version.status);
  }
  std::vector<std::string> expected;
  for (int index = 1; index < 40; index += 2) {
    expected.push_back("A" + std::to_string(index));
  }
  for (int index = 0; index < 40; index += 2) {
    expected.push_back("B" + std::to_string(index));
  }
  EXPECT_EQ(statuses, expected);
}

// Even an empty model writes the empty definition section and both containers. Reading that text
// gives back a default model.
TEST(ConstraintModelDocument, EmptyModelIsEightLinesAndReadsBackEmpty) {
  const std::string written = write_constraint_model_document({});
  EXPECT_EQ(written, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<ConstraintModel xmlns=\"urn:tideloom:revenue-cloud:constraint-model\">\n"
                     "    <definition><![CDATA[]]></definition>\n"
                     "    <versions>\n"
                     "    </versions>\n"
                     "    <tags>\n"
                     "    </tags>\n"
                     "</ConstraintModel>\n");
  EXPECT_EQ(read_ok(written), ConstraintModelDocument{});
}

TEST(ConstraintModelDocument, ReaderAcceptsTheseShapes) {
  {
    // A repeated definition keeps the last one, and unknown attributes on a version are ignored. A
    // self-closing version reads as empty shell and model. Entities, CDATA and character
    // references in a text are joined, and comments are dropped.
    SCOPED_TRACE("self-closing version, joined text pieces, document order kept");
    const ConstraintModelDocument read = read_ok(in_root(
        "<definition>first</definition><definition>last</definition><versions>"
        "<version name=\"B\" status=\"Active\" extra=\"ignored\"/>"
        "<version name=\"A\" status=\"Draft\"><shell>a&amp;<![CDATA[<b>]]>&#67;<!-- c -->d</shell>"
        "<constraintModel><![CDATA[x]]]]><![CDATA[>y]]></constraintModel></version></versions>"
        "<tags><tag type=\"T\" tag=\"2\"/><tag type=\"T\" tag=\"1\"/><tag type=\"T\" tag=\"1\"/>"
        "</tags>"));
    EXPECT_EQ(read.definition, "last");
    EXPECT_EQ(read.versions, (std::vector<ConstraintModelVersion>{
                                 {"B", "Active", "", ""}, {"A", "Draft", "a&<b>Cd", "x]]>y"}}));
    // The reader keeps tags in document order and keeps duplicates; only the writer sorts and
    // merges them.
    EXPECT_EQ(read.tags, (std::vector<ConstraintModelTag>{{"T", "2", {}, std::nullopt},
                                                          {"T", "1", {}, std::nullopt},
                                                          {"T", "1", {}, std::nullopt}}));
  }
  {
    // Known attributes match by local name whatever their prefix, so p:type followed by type
    // yields "second" and unresolved followed by p:unresolved yields "u2".
    SCOPED_TRACE("attributes by local name, the later one of a name winning");
    const ConstraintModelDocument read = read_ok(
        in_root("<tags><tag p:type=\"first\" type=\"second\" tag=\"t\" "
                "unresolved=\"u1\" p:unresolved=\"u2\" extra=\"e &quot;1&quot;\" other=\"o\"/>"
                "</tags>"));
    ASSERT_EQ(read.tags.size(), 1U);
    EXPECT_EQ(read.tags[0].type, "second");
    EXPECT_EQ(read.tags[0].unresolved, "u2");
    // Further attributes keep document order and are entity-decoded, so &quot; reads back as a
    // plain quote.
    EXPECT_THAT(read.tags[0].further_attributes,
                ElementsAre(std::pair<std::string, std::string>{"extra", "e \"1\""},
                            std::pair<std::string, std::string>{"other", "o"}));
  }
}

TEST(ConstraintModelDocument, ReaderFailsWithTheseTexts) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // Structural faults return bare messages. Faults from the attribute parser carry an "attribute:"
  // prefix and a byte offset into the text. An element in the wrong place is refused wherever it
  // sits, even a well-formed version inside tags. A tag missing both attributes reports type
  // first.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>", "document has no root element"},
      {std::string{kOpenRoot} + "<versions>", "document is not properly closed"},
      {in_root("") + "</versions>", "document is not properly closed"},
      {"<ConstraintModel xmlns=\"urn:tideloom:revenue-cloud:product-bundle\"/>",
       "root element must be ConstraintModel in the constraint model namespace"},
      {in_root("<definition xmlns=\"\"/>"),
       "<definition> is outside the constraint model namespace"},
      {"<!DOCTYPE x>" + in_root(""), "doctype is not allowed"},
      {in_root("<definition>&bogus;</definition>"), "unknown entity: bogus"},
      {in_root("<shell/>"), "<shell> is not expected in this document"},
      {in_root("<definition><x/></definition>"), "<x> is not expected in this document"},
      {in_root("<versions><version name=\"a\" status=\"b\"><notes/></version></versions>"),
       "<notes> is not expected in this document"},
      {in_root("<versions><version name=\"a\" status=\"b\"><shell><x/></shell></version>"
               "</versions>"),
       "<x> is not expected in this document"},
      {in_root("<tags><tag type=\"a\" tag=\"b\"><x/></tag></tags>"),
       "<x> is not expected in this document"},
      {in_root("<tags><version name=\"a\" status=\"b\"/></tags>"),
       "<version> is not expected in this document"},
      {in_root("<versions><version status=\"b\"/></versions>"),
       "<version> has no 'name' attribute"},
      {in_root("<versions><version name=\"a\"/></versions>"),
       "<version> has no 'status' attribute"},
      {in_root("<tags><tag/></tags>"), "<tag> has no 'type' attribute"},
      {in_root("<tags><tag tag=\"b\"/></tags>"), "<tag> has no 'type' attribute"},
      {in_root("<tags><tag type=\"a\"/></tags>"), "<tag> has no 'tag' attribute"},
      {in_root("<tags><tag type=\"a\" tag=\"b\" type=\"c\"/></tags>"),
       "attribute: duplicate attribute type at byte 97"},
      {in_root("<tags><tag type=\"a\" tag=\"b\" x=\"&bad;\"/></tags>"),
       "attribute: unknown entity: bad at byte 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_constraint_model_document(c.text);
    // Stops the test at an accepted case, since error() would be read from a value.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.message);
  }
}

// Whatever tag the reader accepts, the writer writes a document that reads back as the same model:
// a prefixed record key would come back under its local name (or as an empty name the writer
// turns into `="b"`), and a namespace declaration is no record key at all.
TEST(ConstraintModelDocument, TagAttributesReadBackAsWritten) {
  struct Case {
    std::string_view attributes;
    std::optional<std::string_view> refusal;
    std::vector<std::pair<std::string, std::string>> further;
    std::string_view type = "T";
  };
  // A prefixed further attribute is refused, even one with an empty local name like 'a:'; of two,
  // the first is named. Namespace declarations, including one named xmlns:type and a default
  // xmlns, never become further attributes, and p:type still counts as type.
  const Case cases[] = {
      {R"(type="T" tag="t" a:="b")", "attribute: 'a:' has a namespace prefix", {}},
      {R"(type="T" tag="t" p:extra="1")", "attribute: 'p:extra' has a namespace prefix", {}},
      {R"(type="T" tag="t" p:key="1" q:key="2")", "attribute: 'p:key' has a namespace prefix", {}},
      {R"(xmlns:p="urn:p" p:type="T" tag="t" productName="X")",
       std::nullopt,
       {{"productName", "X"}}},
      {R"(type="T" xmlns:type="urn:x" tag="t")", std::nullopt, {}},
      {R"(xmlns="urn:tideloom:revenue-cloud:constraint-model" type="T" tag="t" a="1")",
       std::nullopt,
       {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string text = in_root("<tags><tag " + std::string{c.attributes} + "/></tags>");
    const auto read = read_constraint_model_document(text);
    if (c.refusal) {
      // An unexpected acceptance becomes the string "accepted", so it shows as a mismatch instead
      // of reaching error().
      EXPECT_EQ(read ? std::string{"accepted"} : read.error().message, *c.refusal);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_EQ(read->tags.size(), 1U);
    EXPECT_EQ(read->tags[0].type, c.type);
    EXPECT_EQ(read->tags[0].further_attributes, c.further);
    // Whatever the reader accepted must write out and read back to the same model.
    EXPECT_EQ(read_ok(write_constraint_model_document(*read)), *read);
  }
}

// Only version elements of a well-formed document count. Names are decoded once, an empty name is
// skipped, and the set merges repeats. Lookalikes inside CDATA or escaped text, a document without
// the root, and an unclosed one all give no names.
TEST(ConstraintModelVersionNames, ReadsTheVersionElementsOnly) {
  struct Case {
    std::string text;
    std::set<std::string> names;
  };
  const std::string quoted = R"(<version name="Quoted" status="x">)";
  const Case cases[] = {
      {in_root("<versions></versions>"), {}},
      {in_root(R"(<versions><version name="B" status="x"/><version name="A" status="x"/>)"
               R"(<version name="A" status="y"/></versions>)"),
       {"A", "B"}},
      {in_root(R"(<versions><version name="&amp;lt;" status="x"/>)"
               R"(<version name="a &quot;b&quot; &amp; c" status="x"/></versions>)"),
       {"&lt;", "a \"b\" & c"}},
      {in_root(R"(<versions><version name="" status="x"/></versions>)"), {}},
      {in_root("<definition><![CDATA[" + quoted + "]]></definition>" +
               R"(<versions><version name="Own" status="x"><shell><![CDATA[)" + quoted +
               "]]></shell><constraintModel>&lt;version name=\"Escaped\"&gt;</constraintModel>"
               "</version></versions>"),
       {"Own"}},
      {quoted, {}},
      {in_root(R"(<versions><version name="Unclosed" status="x">)"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(constraint_model_version_names(c.text), c.names);
  }
  // The sorted fixture holds four versions but only three distinct names.
  EXPECT_EQ(constraint_model_version_names(kUnorderedModelText),
            (std::set<std::string>{"V1", "V10", "V2"}));
}

} // namespace
} // namespace quillmark::revenue_documents::bundles
