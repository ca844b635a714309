// UTF-8 validation descriptions, lossy decoding by maximal subparts, and counting/taking
// scalar values without splitting a sequence.
#include <gtest/gtest.h>

#include "text/utf8.h"

namespace quillmark::text {
namespace {

// One ill-formed input with what validation reports for it and what lossy decoding makes of it;
// the expectations must agree on where each ill-formed subpart starts and ends.
struct InvalidCase {
  std::string_view name;
  std::string_view bytes;
  std::string_view description;
  std::size_t replacements; // U+FFFD that lossy decoding produces
  std::string_view lossy;
};

// Overlong, surrogate and out-of-range forms fail at their first byte with length 1, and lossy
// decoding replaces each of their bytes; a sequence cut by a byte that cannot continue it is
// reported with the length of its valid prefix and replaced once; one cut by the end of input is
// incomplete, with no length, unless its prefix could never complete.
const InvalidCase kInvalid[] = {
    {"lone continuation byte",
     "ab\x80"
     "cd",
     "invalid utf-8 sequence of 1 bytes from index 2", 1,
     "ab\uFFFD"
     "cd"},
    {"C0 overlong lead", "\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0", 2,
     "\uFFFD\uFFFD"},
    {"overlong three-byte slash", "x\xE0\x80\xAF", "invalid utf-8 sequence of 1 bytes from index 1",
     3, "x\uFFFD\uFFFD\uFFFD"},
    {"overlong four-byte", "\xF0\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", 4,
     "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate U+D800", "ok\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 2", 3,
     "ok\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF via F4 90", "\xF4\x90\x80\x80",
     "invalid utf-8 sequence of 1 bytes from index 0", 4, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead F5", "\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 0", 2, "\uFFFD\uFFFD"},
    {"lead FF", "a\xFF", "invalid utf-8 sequence of 1 bytes from index 1", 1, "a\uFFFD"},
    {"two-byte sequence cut by ASCII",
     "\xC3("
     "z",
     "invalid utf-8 sequence of 1 bytes from index 0", 1, "\uFFFD(z"},
    {"three-byte sequence cut after two",
     "\xE2\x82("
     "z",
     "invalid utf-8 sequence of 2 bytes from index 0", 1, "\uFFFD(z"},
    {"four-byte sequence cut after three",
     "ab\xF0\x9F\x98("
     "z",
     "invalid utf-8 sequence of 3 bytes from index 2", 1, "ab\uFFFD(z"},
    {"truncated two-byte at end", "abc\xC3", "incomplete utf-8 byte sequence from index 3", 1,
     "abc\uFFFD"},
    {"truncated four-byte at end", "\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0", 1,
     "\uFFFD"},
    {"overlong prefix at end is not incomplete", "\xE0\x80",
     "invalid utf-8 sequence of 1 bytes from index 0", 2, "\uFFFD\uFFFD"},
    {"valid text before an error in the eleventh byte", "0123456789\xFF",
     "invalid utf-8 sequence of 1 bytes from index 10", 1, "0123456789\uFFFD"},
};

// Validation stops at the first ill-formed subpart; the description gives the index where it
// starts and its length, or calls it incomplete when the input ends inside it.
TEST(Utf8, DescribesTheFirstInvalidSequence) {
  for (const auto& c : kInvalid) {
    const auto result = validate_utf8(c.bytes);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(describe_utf8_error(result.error()), c.description) << c.name;
  }
}

// Counting restarts one byte after each hit, which cannot find a second U+FFFD inside the three
// bytes of the first; the decoded text must itself pass validation.
TEST(Utf8, LossyDecodingReplacesEachMaximalSubpartOnce) {
  for (const auto& c : kInvalid) {
    const std::string decoded = decode_utf8_lossy(c.bytes);
    EXPECT_EQ(decoded, c.lossy) << c.name;
    std::size_t replacements = 0;
    for (std::size_t pos = decoded.find("\uFFFD"); pos != std::string::npos;
         pos = decoded.find("\uFFFD", pos + 1)) {
      ++replacements;
    }
    EXPECT_EQ(replacements, c.replacements) << c.name;
    EXPECT_TRUE(validate_utf8(decoded).has_value()) << c.name;
  }
}

// The NUL case passes its length, 10, because a string_view built from the literal alone would
// stop at the NUL.
TEST(Utf8, AcceptsTheBoundariesOfEachSequenceLength) {
  const std::string_view valid[] = {
      "",
      "plain ASCII \x7F",
      "\xC2\x80\xDF\xBF",                 // U+0080, U+07FF
      "\xE0\xA0\x80\xED\x9F\xBF",         // U+0800, U+D7FF
      "\xEE\x80\x80\xEF\xBF\xBF",         // U+E000, U+FFFF
      "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", // U+10000, U+10FFFF
      std::string_view("nul\0inside", 10),
  };
  for (const auto text : valid) {
    EXPECT_TRUE(validate_utf8(text).has_value()) << text;
    EXPECT_EQ(decode_utf8_lossy(text), text);
  }
}

// The same two bytes are incomplete at the end of input, with no error_len, but invalid with
// error_len 2 when a byte that cannot continue them follows.
TEST(Utf8, ErrorFieldsGiveOffsetAndLength) {
  const auto truncated = validate_utf8("ab\xE2\x82");
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().valid_up_to, 2u);
  EXPECT_FALSE(truncated.error().error_len.has_value());

  const auto invalid = validate_utf8("\xE2\x82x");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().valid_up_to, 0u);
  EXPECT_EQ(invalid.error().error_len, 2u);
}

// Two-byte, three-byte and four-byte sequences each count as one value.
TEST(Utf8, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  EXPECT_EQ(count_scalar_values("\u00E9t\u00E9"), 3u);     // été
  EXPECT_EQ(count_scalar_values("\U0001F600!\u4E2D"), 3u); // emoji, !, CJK
  // An ill-formed subpart counts as one, as it will after lossy decoding.
  EXPECT_EQ(count_scalar_values("a\xE2\x82z"), 3u);
}

// A count of 0 gives an empty prefix, a count above the total gives the whole text, and an
// ill-formed subpart is taken whole as one value.
TEST(Utf8, TakesWholeSequencesOnly) {
  struct Case {
    std::string_view text;
    std::size_t max_count;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 10, "abc"},
      {"\u00E9t\u00E9", 1, "\u00E9"},
      {"\u00E9t\u00E9", 2, "\u00E9t"},
      {"x\U0001F600y", 2, "x\U0001F600"},
      {"\u4E2D\u6587", 1, "\u4E2D"},
      {"a\xE2\x82z", 2, "a\xE2\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(take_scalar_values(c.text, c.max_count), c.prefix)
        << c.text << " max " << c.max_count;
  }
}

// Encoding then decoding each boundary value must return it with a length equal to the bytes
// written; for ill-formed input decode_scalar returns U+FFFD with a length covering the whole
// subpart, two bytes here.
TEST(Utf8, DecodesAndEncodesScalarValues) {
  const char32_t values[] = {U'\0',     U'A',      U'\u00E9',     U'\u07FF',    U'\u0800',
                             U'\uFFFD', U'\uFFFF', U'\U00010000', U'\U0010FFFF'};
  for (const char32_t value : values) {
    std::string encoded;
    append_utf8(encoded, value);
    const DecodedScalar decoded = decode_scalar(encoded);
    EXPECT_EQ(decoded.value, value);
    EXPECT_EQ(decoded.length, encoded.size());
  }
  const DecodedScalar bad = decode_scalar("\xE2\x82z");
  EXPECT_EQ(bad.value, U'\uFFFD');
  EXPECT_EQ(bad.length, 2u);
}

} // namespace
} // namespace quillmark::text
