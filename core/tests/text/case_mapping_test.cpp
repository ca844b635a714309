// Full Unicode lower-casing (final sigma, expansions, root locale) and the ASCII variants.
#include <gtest/gtest.h>

#include "text/case_mapping.h"

namespace quillmark::text {
namespace {

// Capital sigma (U+03A3) lowers to final sigma (U+03C2) only after a cased letter and when no
// cased letter follows, skipping case-ignorable marks such as the apostrophe; U+0130 expands to i
// plus a combining dot, and the Kelvin sign maps to ASCII k.
TEST(CaseMapping, LowerCasesWithTheFullRootMapping) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view lowered;
  };
  const Case cases[] = {
      {"ASCII", "TestUtil", "testutil"},
      {"empty", "", ""},
      {"accented capital", "\u00C9clair", "\u00E9clair"},
      {"final sigma at word end", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"sigma inside a word", "\u039F\u03A3\u039F", "\u03BF\u03C3\u03BF"},
      {"lone sigma is not final", "\u03A3", "\u03C3"},
      {"final sigma before punctuation", "\u0391\u03A3.", "\u03B1\u03C2."},
      {"case-ignorable apostrophe skipped", "\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
      {"sigma before a space ends a word", "\u039F\u03A3 \u0391", "\u03BF\u03C2 \u03B1"},
      {"dotted capital I expands", "\u0130", "i\u0307"},
      {"no Turkish tailoring for I", "I", "i"},
      {"Kelvin sign", "\u212A", "k"},
      {"Deseret outside the BMP", "\U00010400", "\U00010428"},
      {"sharp s capital", "\u1E9E", "\u00DF"},
      {"capital A with stroke grows", "\u023A", "\u2C65"},
      {"invalid bytes become U+FFFD",
       "A\xFF"
       "B",
       "a\uFFFD"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c.text), c.lowered) << c.name;
  }
}

// The 1000 copies take 2000 bytes and lower to 3000, so an output sized from the input's length
// would lose the last third.
TEST(CaseMapping, LowerCasesLongTextThatGrows) {
  // Each U+023A grows from two bytes to three; the result must not be cut.
  std::string text;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    text += "\u023A";
    expected += "\u2C65";
  }
  EXPECT_EQ(to_lower_full(text), expected);
}

// Only A to Z change: U+00C9 is left as it is, and a string with a trailing space is unequal
// because the lengths differ.
TEST(CaseMapping, AsciiVariantsFoldOnlyAToZ) {
  EXPECT_EQ(to_lower_ascii("Content-LENGTH \u00C9"), "content-length \u00C9");
  EXPECT_TRUE(equals_ignore_ascii_case("Content-Length", "content-length"));
  EXPECT_TRUE(equals_ignore_ascii_case("", ""));
  EXPECT_FALSE(equals_ignore_ascii_case("Content-Length", "Content-Length "));
  EXPECT_FALSE(equals_ignore_ascii_case("\u00C9", "\u00E9"));
  EXPECT_FALSE(equals_ignore_ascii_case("[", "{")); // differ by 0x20 but are not letters
}

} // namespace
} // namespace quillmark::text
