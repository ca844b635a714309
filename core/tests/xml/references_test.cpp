// The reference resolver: the five predefined entities, character references that name a Unicode
// scalar value, the ones it refuses, and unescaping of raw text.
#include <string>

#include <gtest/gtest.h>

#include "xml/references.h"

namespace quillmark::xml {
namespace {

// Each case resolves one reference name, the text between '&' and ';', and checks the exact bytes
// appended. Hexadecimal digits may be upper or lower case after a lowercase 'x', and leading zeros
// are allowed, so "#0000065" still gives 'A'. Expected outputs are UTF-8, which is why "#xE9"
// appends two bytes, "#x20AC" three and "#x1F600" four.
TEST(References, ResolvesPredefinedEntitiesAndCharacterReferences) {
  struct Case {
    std::string_view name;
    std::string_view appended;
  };
  // "#xD7FF", "#xE000" and "#1114111" lie right beside values the next test refuses, so together
  // the two tests fix both edges of the surrogate gap and the upper limit.
  const Case cases[] = {
      {"lt", "<"},
      {"gt", ">"},
      {"amp", "&"},
      {"apos", "'"},
      {"quot", "\""},
      {"#65", "A"},
      {"#x41", "A"},
      {"#x4a", "J"},
      {"#x4A", "J"},
      {"#0000065", "A"},
      {"#1", "\x01"},
      {"#xE9", "\xC3\xA9"},
      {"#x20AC", "\xE2\x82\xAC"},
      {"#xD7FF", "\xED\x9F\xBF"},
      {"#xE000", "\xEE\x80\x80"},
      {"#xFFFF", "\xEF\xBF\xBF"},
      {"#x1F600", "\xF0\x9F\x98\x80"},
      {"#1114111", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The output starts non-empty so that the check proves resolve_reference appends to what is
    // there rather than replacing it.
    std::string out = "x";
    ASSERT_TRUE(resolve_reference(test.name, out).has_value());
    EXPECT_EQ(out, "x" + std::string(test.appended));
  }
}

// Entity names are case sensitive, so "AMP" is unknown. An uppercase 'X' does not start a
// hexadecimal reference, so "#X41" fails as a bad decimal digit. A twenty-digit number is reported
// as above U+10FFFF, yet the same digits followed by 'z' report the bad digit instead, so digit
// checking wins over the range check.
TEST(References, RefusesWhatIsNotAPredefinedEntityOrAScalarValue) {
  using enum ReferenceProblem;
  struct Case {
    std::string_view name;
    ReferenceProblem problem;
    std::string_view description;
  };
  const Case cases[] = {
      {"nbsp", UnknownEntity, "unknown entity: nbsp"},
      {"AMP", UnknownEntity, "unknown entity: AMP"},
      {"#0", InvalidCharacterReference,
       "character reference &#0; names U+0000, which is not allowed"},
      {"#x0000", InvalidCharacterReference,
       "character reference &#x0000; names U+0000, which is not allowed"},
      {"#xD800", InvalidCharacterReference,
       "character reference &#xD800; names the surrogate U+D800"},
      {"#57343", InvalidCharacterReference,
       "character reference &#57343; names the surrogate U+DFFF"},
      {"#x110000", InvalidCharacterReference, "character reference &#x110000; is above U+10FFFF"},
      {"#1114112", InvalidCharacterReference, "character reference &#1114112; is above U+10FFFF"},
      {"#99999999999999999999", InvalidCharacterReference,
       "character reference &#99999999999999999999; is above U+10FFFF"},
      {"#", InvalidCharacterReference, "character reference &#; has no digits"},
      {"#x", InvalidCharacterReference, "character reference &#x; has no digits"},
      {"#12a", InvalidCharacterReference,
       "character reference &#12a; has a character that is not a decimal digit"},
      {"#X41", InvalidCharacterReference,
       "character reference &#X41; has a character that is not a decimal digit"},
      {"#x4G", InvalidCharacterReference,
       "character reference &#x4G; has a character that is not a hexadecimal digit"},
      {"#99999999999999999999z", InvalidCharacterReference,
       "character reference &#99999999999999999999z; has a character that is not a decimal digit"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A refused reference must leave the output exactly as it was, with not even part of a
    // character appended.
    std::string out = "kept";
    auto resolved = resolve_reference(test.name, out);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().problem, test.problem);
    EXPECT_EQ(resolved.error().description, test.description);
    EXPECT_EQ(out, "kept");
  }
}

// reference_length gives the byte count from the '&' at the offset through its ';', or 0 when that
// text is not reference syntax. It checks form, not meaning: "&#;" measures 3 and "&#12a;"
// measures 6 although both are refused when resolved. "&amp" with no ';', "&;", "& amp;" and
// "&1a;" measure 0, while "&\xC3\xA9;" measures 4, so bytes above ASCII are accepted in a name.
TEST(References, MeasuresReferenceSyntax) {
  struct Case {
    std::string_view text;
    std::size_t length;
  };
  const Case cases[] = {
      {"&amp;", 5}, {"&amp;rest", 5}, {"&a.b-c:d_1;", 11}, {"&#65;", 5}, {"&#;", 3},
      {"&#x;", 4},  {"&#12a;", 6},    {"&amp", 0},         {"&;", 0},    {"& amp;", 0},
      {"&1a;", 0},  {"&#x 1;", 0},    {"&#-1;", 0},        {"&", 0},     {"&\xC3\xA9;", 4},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(reference_length(test.text, 0), test.length);
  }
}

// The second argument is the raw text's offset in the whole document, and reported positions add
// it. The stray '&' sits at index 2 with offset 100, so the error says byte 102. "&nbsp;" at index
// 2 with offset 10 is reported at byte 12. The resolver's own description is kept with " at byte
// N" appended.
TEST(References, UnescapesRawText) {
  std::string out;
  ASSERT_TRUE(append_unescaped("a &lt;b&gt; &#x26;&amp; &quot;c&apos;", 0, out).has_value());
  EXPECT_EQ(out, "a <b> && \"c'");

  struct Case {
    std::string_view raw;
    std::size_t offset;
    Error error;
  };
  const Case failures[] = {
      {"x & y", 100, {102, "stray '&' that does not start a reference at byte 102"}},
      {"ok&nbsp;", 10, {12, "unknown entity: nbsp at byte 12"}},
      {"&#xDFFF;", 0, {0, "character reference &#xDFFF; names the surrogate U+DFFF at byte 0"}},
  };
  for (const auto& test : failures) {
    SCOPED_TRACE(test.raw);
    std::string ignored;
    auto result = append_unescaped(test.raw, test.offset, ignored);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), test.error);
  }
}

} // namespace
} // namespace quillmark::xml
