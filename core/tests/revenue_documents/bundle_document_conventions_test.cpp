// The writing conventions shared by the Revenue Cloud documents: escaping, CDATA, field lines.
#include <string>

#include <gtest/gtest.h>

#include "revenue_documents/constraint_model_document.h"
#include "revenue_documents/document_conventions.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::revenue_documents::bundles {
namespace {

// Text escaping leaves both quote characters alone, while attribute escaping also turns the double
// quote into &quot;. Neither one touches the apostrophe. An existing entity has its ampersand
// escaped again. Both escape the > of ]]>.
TEST(DocumentEscaping, TextKeepsQuotesAttributeEscapesTheDoubleQuote) {
  struct Case {
    std::string_view value;
    std::string_view text;
    std::string_view attribute;
  };
  // Each case gives a raw value, then its text and attribute escapings; the last case shows that
  // multi-byte UTF-8 passes through byte for byte.
  const Case cases[] = {
      {"", "", ""},
      {"&<>\"'", "&amp;&lt;&gt;\"'", "&amp;&lt;&gt;&quot;'"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"a\r\nb\tc ]]>", "a\r\nb\tc ]]&gt;", "a\r\nb\tc ]]&gt;"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(escape_document_text(c.value), c.text);
    EXPECT_EQ(escape_document_attribute(c.value), c.attribute);
  }
}

// A value that already looks escaped must survive a round trip literally: the writer escapes the &
// once more and the reader undoes exactly one level, in a field and in a group-name attribute
// alike.
TEST(DocumentEscaping, AnEscapedEntityReadsBackAsWritten) {
  ProductBundleDocument document;
  document.product.fields = {{"Name", "&amp;"}};
  document.groups = {{"&amp;\"", std::nullopt, {}}};
  const auto read = read_product_bundle_document(write_product_bundle_document(document));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->product.fields.at("Name"), "&amp;");
  EXPECT_EQ(read->groups.at(0).name, "&amp;\"");
}

// wrap_cdata closes the section between the ]] and the > of each terminator and opens a new one,
// so "x]]>y" becomes a section holding "x]]" followed by one holding ">y".
TEST(WrapCdata, SplitsEveryTerminatorAndReadsBackWhole) {
  struct Case {
    std::string_view text;
    std::string_view wrapped;
  };
  const Case cases[] = {
      {"", "<![CDATA[]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"ends with ]]", "<![CDATA[ends with ]]]]>"},
      {"&amp; <b>", "<![CDATA[&amp; <b>]]>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_cdata(c.text), c.wrapped);
    // The same texts go through a constraint model definition, so the reader must join the split
    // sections back into one string.
    ConstraintModelDocument document;
    document.definition = std::string{c.text};
    const auto read = read_constraint_model_document(write_constraint_model_document(document));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->definition, c.text);
  }
}

// Keys come out in byte order, so uppercase "B" precedes "a". Level 3 indents by twelve spaces.
// Values are text-escaped, so the quotes stay and < becomes &lt;.
TEST(WriteFieldLines, OneLinePerKeyInByteOrderAtTheLevel) {
  std::string out;
  write_field_lines(out, {{"b", "x < y"}, {"B", ""}, {"a", "\"q\""}}, 3);
  EXPECT_EQ(out, "            <B></B>\n"
                 "            <a>\"q\"</a>\n"
                 "            <b>x &lt; y</b>\n");
}

// Only std::nullopt is skipped; an empty value still writes name="". Each attribute gets a leading
// space and an attribute-escaped value.
TEST(WriteOptionalAttribute, WritesOnlyAPresentValue) {
  std::string out = "<e";
  write_optional_attribute(out, "absent", std::nullopt);
  write_optional_attribute(out, "empty", "");
  write_optional_attribute(out, "value", "a\"&");
  EXPECT_EQ(out, "<e empty=\"\" value=\"a&quot;&amp;\"");
}

} // namespace
} // namespace quillmark::revenue_documents::bundles
