// Byte patterns: white space folded to ASCII at the same offsets, replacements from the
// original bytes, and bytes that are not UTF-8 matched like any other.
#include <gtest/gtest.h>

#include "regex/byte_pattern.h"
#include "regex/pattern.h"

namespace quillmark::regex {
namespace {

TEST(BytePattern, FoldsEveryUnicodeWhiteSpaceToSpacesOfTheSameLength) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a\u0085b\u00A0c\u1680d\u2000e\u200Af\u2028g\u2029h\u202Fi\u205Fj\u3000k",
       "a  b  c   d   e   f   g   h   i   j   k"},
      {"\t\n\v\f\r x", "\t\n\v\f\r x"},
      // Not white space: zero-width space, a broken no-break space, a lone lead byte.
      {"\u200B \xC2 \xA0 \xE2\x80", "\u200B \xC2 \xA0 \xE2\x80"},
      // A bad lead byte does not swallow the white space that follows it.
      {"\xE2\xC2\xA0", "\xE2  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_white_space(c.input), c.expected) << c.input;
  }
}

TEST(BytePattern, ReplacesOnBytesAndKeepsTheOriginalWhiteSpace) {
  static const Pattern kPair{R"((\w+)([\t\n\v\f\r ]*)=[^\t\n\v\f\r ]+)", byte_options()};
  EXPECT_EQ(replace_all_bytes("a\u00A0=x\xe4y b=2", kPair, R"(\1\2=*)"), "a\u00A0=* b=*");
  EXPECT_EQ(replace_all_bytes("\xff"
                              "a=1\xfe",
                              kPair, R"([\0])"),
            "\xff[a=1\xfe]");
  EXPECT_EQ(replace_all_bytes("none", kPair, R"(\1)"), "none");
  EXPECT_THROW(replace_all_bytes("a=1", kPair, R"(\3)"), std::logic_error);
}

TEST(BytePattern, EmptyMatchesMoveOnByOneByte) {
  static const Pattern kEmpty{"x*", byte_options()};
  EXPECT_EQ(replace_all_bytes("\xe4x", kEmpty, "-"), "-\xe4--");
  EXPECT_EQ(replace_all_bytes("", kEmpty, "-"), "-");
}

} // namespace
} // namespace quillmark::regex
