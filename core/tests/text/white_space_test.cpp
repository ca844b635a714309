// White space is exactly the 25 White_Space code points, and trimming cuts whole sequences.
#include <gtest/gtest.h>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::text {
namespace {

constexpr char32_t kWhiteSpace[] = {
    U'\u0009', U'\u000A', U'\u000B', U'\u000C', U'\u000D', U'\u0020', U'\u0085',
    U'\u00A0', U'\u1680', U'\u2000', U'\u2001', U'\u2002', U'\u2003', U'\u2004',
    U'\u2005', U'\u2006', U'\u2007', U'\u2008', U'\u2009', U'\u200A', U'\u2028',
    U'\u2029', U'\u202F', U'\u205F', U'\u3000',
};

// Neighbours of the ranges and look-alikes that are not White_Space.
constexpr char32_t kNotWhiteSpace[] = {
    U'\u0000', U'\u0008', U'\u000E', U'\u001F', U'\u0021', U'\u0084', U'\u0086',
    U'\u00A1', U'\u167F', U'\u1681', U'\u180E', U'\u1FFF', U'\u200B', U'\u200C',
    U'\u200D', U'\u2027', U'\u202A', U'\u202E', U'\u2030', U'\u205E', U'\u2060',
    U'\u2FFF', U'\u3001', U'\uFEFF', U'a',
};

std::string utf8_of(char32_t value) {
  std::string out;
  append_utf8(out, value);
  return out;
}

TEST(WhiteSpace, IsExactlyTheTwentyFiveCodePoints) {
  static_assert(std::size(kWhiteSpace) == 25);
  std::size_t count = 0;
  for (char32_t value = 0; value < 0x110000; ++value) {
    count += is_white_space(value) ? 1 : 0;
  }
  EXPECT_EQ(count, 25u);
  for (const char32_t value : kWhiteSpace) {
    EXPECT_TRUE(is_white_space(value)) << std::hex << static_cast<unsigned>(value);
  }
}

TEST(WhiteSpace, TrimsEachWhiteSpaceCodePointFromBothEnds) {
  for (const char32_t value : kWhiteSpace) {
    const std::string ws = utf8_of(value);
    const std::string text = ws + ws + "a" + ws + "b" + ws;
    EXPECT_EQ(trim_white_space(text), "a" + ws + "b") << std::hex << static_cast<unsigned>(value);
    EXPECT_EQ(trim_white_space_start(text), "a" + ws + "b" + ws);
    EXPECT_EQ(trim_white_space_end(text), ws + ws + "a" + ws + "b");
  }
}

TEST(WhiteSpace, KeepsCodePointsThatAreNotWhiteSpace) {
  for (const char32_t value : kNotWhiteSpace) {
    const std::string other = utf8_of(value);
    const std::string text = " " + other + "x" + other + " ";
    EXPECT_EQ(trim_white_space(text), other + "x" + other)
        << std::hex << static_cast<unsigned>(value);
  }
}

TEST(WhiteSpace, TrimmingEdgeCases) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u3000\u00A0", ""},
      {"x", "x"},
      // An invalid trailing byte is not white space and stops the trim.
      {" a \x85", "a \x85"},
      // A continuation byte of a multi-byte letter must not be mistaken for U+0085.
      {"\u00C5 ", "\u00C5"},
      {"\u2028line\u2029", "line"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
  }
}

} // namespace
} // namespace quillmark::text
