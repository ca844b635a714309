// Compiled patterns, literal escaping, replace-all with group references, and the
// Unicode white-space class that RE2's ASCII-only \s lacks.
#include <stdexcept>

#include <gtest/gtest.h>

#include "regex/pattern.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::regex {
namespace {

// The Pattern is a function-local static, so it is built on the first call and every later call
// returns the same object; the first test checks this by comparing the two addresses.
const RE2& version_pattern() {
  static const Pattern kVersion{R"((\d+)\.(\d+))"};
  return kVersion;
}

TEST(Pattern, CompilesOnceAndMatches) {
  EXPECT_EQ(&version_pattern(), &version_pattern());
  int major = 0;
  int minor = 0;
  // FullMatch must cover the whole input, and it fills the two capture groups into the pointers in
  // order: "65.0" gives major 65 and minor 0, while "v65.0" fails because of its leading "v".
  EXPECT_TRUE(RE2::FullMatch("65.0", version_pattern(), &major, &minor));
  EXPECT_EQ(major, 65);
  EXPECT_EQ(minor, 0);
  EXPECT_FALSE(RE2::FullMatch("v65.0", version_pattern()));
}

TEST(Pattern, InvalidPatternIsAProgrammingFault) {
  EXPECT_THROW(Pattern("(unclosed"), std::logic_error);
}

TEST(Pattern, EscapedLiteralsMatchOnlyThemselves) {
  const std::string_view literals[] = {
      "a.b",
      "1+1=2",
      "(x)",
      "[set]",
      "{3}",
      "^$",
      "a|b",
      "back\\slash",
      "?*",
      "caf\u00E9",
      std::string_view("nul\0byte", 8),
  };
  // Each literal is escaped and compiled, must compile without error, and must then match itself
  // in full. The entry built with an explicit length of 8 keeps the NUL inside the literal, so the
  // escaping has to carry that byte through.
  for (const auto literal : literals) {
    const RE2 re(escape_literal(literal));
    ASSERT_TRUE(re.ok()) << literal;
    EXPECT_TRUE(RE2::FullMatch(literal, re)) << literal;
  }
  // These two checks show the escaped metacharacters lost their meaning: the dot no longer matches
  // "x", and the bar no longer offers "a" on its own.
  EXPECT_FALSE(RE2::FullMatch("axb", RE2(escape_literal("a.b"))));
  EXPECT_FALSE(RE2::FullMatch("a", RE2(escape_literal("a|b"))));
}

TEST(Pattern, ReplacesAllMatchesWithGroupReferences) {
  static const Pattern kPair{R"((\w+)=(\w+))"};
  EXPECT_EQ(replace_all("a=1, b=2", kPair, R"(\2:\1)"), "1:a, 2:b");
  // \0 stands for the whole match, so "a=1" becomes "[a=1]".
  EXPECT_EQ(replace_all("a=1", kPair, R"([\0])"), "[a=1]");
  EXPECT_EQ(replace_all("no pairs", kPair, R"(\1)"), "no pairs");
  // A doubled backslash in the replacement writes one literal backslash in place of the match.
  EXPECT_EQ(replace_all("a=1", kPair, R"(\\)"), "\\");
  // The pattern has only two groups, so a reference to group 3 is refused with logic_error instead
  // of being written as empty.
  EXPECT_THROW(replace_all("a=1", kPair, R"(\3)"), std::logic_error);
}

TEST(Pattern, ReplacingEmptyMatchesNeverSplitsACharacter) {
  static const Pattern kEmpty{"x*"};
  // x* matches empty at every position. The hyphens land before and after the two-byte é and never
  // between its bytes, so the step after an empty match moves by a whole character.
  EXPECT_EQ(replace_all("\u00E9", kEmpty, "-"), "-\u00E9-");
}

TEST(Pattern, UnicodeWhiteSpaceClassMatchesExactlyTheWhiteSpaceProperty) {
  static const Pattern kWhiteSpace{std::string(kUnicodeWhiteSpaceClass)};
  static const Pattern kAsciiSpace{R"(\s)"};
  std::size_t matched = 0;
  // Every code point from 1 up to 0x30FF is encoded and matched in full against the class. Each
  // result must agree with text::is_white_space, and the matches are counted.
  for (char32_t value = 1; value < 0x3100; ++value) {
    std::string encoded;
    text::append_utf8(encoded, value);
    const bool is_space = RE2::FullMatch(encoded, kWhiteSpace);
    EXPECT_EQ(is_space, text::is_white_space(value)) << std::hex << static_cast<unsigned>(value);
    matched += is_space ? 1 : 0;
  }
  // 25 is the number of code points in that range that the class matched.
  EXPECT_EQ(matched, 25u);
  // The reason the class exists: \s misses no-break space and the ideographic space.
  EXPECT_FALSE(RE2::FullMatch("\u00A0", kAsciiSpace));
  EXPECT_FALSE(RE2::FullMatch("\u3000", kAsciiSpace));
}

} // namespace
} // namespace quillmark::regex
