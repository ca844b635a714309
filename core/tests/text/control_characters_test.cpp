// Control characters (C0, DEL, C1) become single spaces; everything else stays as it was.
#include <gtest/gtest.h>

#include "text/control_characters.h"

namespace quillmark::text {
namespace {

TEST(ControlCharacters, ClassifiesTheC0DelAndC1Ranges) {
  EXPECT_TRUE(is_control_character(U'\u0000'));
  EXPECT_TRUE(is_control_character(U'\u001F'));
  EXPECT_FALSE(is_control_character(U'\u0020'));
  EXPECT_FALSE(is_control_character(U'\u007E'));
  EXPECT_TRUE(is_control_character(U'\u007F'));
  EXPECT_TRUE(is_control_character(U'\u009F'));
  EXPECT_FALSE(is_control_character(U'\u00A0'));
  EXPECT_FALSE(is_control_character(U'\u2028'));
}

TEST(ControlCharacters, ReplacesEachWithOneSpace) {
  struct Case {
    std::string_view text;
    std::string_view replaced;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"line1\r\nline2\ttab", "line1  line2 tab"},
      {std::string_view("nul\0end", 7), "nul end"},
      {"del\x7F.", "del ."},
      // U+0085 and U+009F are two bytes each but become one space.
      {"a\u0085b\u009Fc", "a b c"},
      // U+00A0 and other non-ASCII letters are kept byte for byte.
      {"\u00A0\u00E9\u00C5", "\u00A0\u00E9\u00C5"},
      // Invalid bytes are not control characters and are kept as they are.
      {"x\xFF\x80y", "x\xFF\x80y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_control_characters(c.text), c.replaced) << c.text;
  }
}

} // namespace
} // namespace quillmark::text
