// Parsing: integer kinds kept apart from other numbers, member order kept, deep nesting
// refused without exhausting the stack, and errors that say where reading stopped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace quillmark::json {
namespace {

TEST(JsonParse, KeepsIntegerKindsApartFromOtherNumbers) {
  struct Case {
    std::string_view text;
    bool integer;
    std::optional<std::int64_t> int64;
    std::optional<std::uint64_t> uint64;
  };
  const Case cases[] = {
      {"0", true, 0, 0u},
      {"-0", true, 0, 0u},
      {"0.0", false, std::nullopt, std::nullopt},
      {"5e0", false, std::nullopt, std::nullopt},
      {"\"0\"", false, std::nullopt, std::nullopt},
      {"-1", true, -1, std::nullopt},
      {"9223372036854775807", true, INT64_MAX, 9223372036854775807u},
      {"9223372036854775808", true, std::nullopt, 9223372036854775808u},
      {"-9223372036854775808", true, INT64_MIN, std::nullopt},
      {"18446744073709551615", true, std::nullopt, UINT64_MAX},
      // One past the unsigned range is no longer an integer and is never rounded into one.
      {"18446744073709551616", false, std::nullopt, std::nullopt},
      {"true", false, std::nullopt, std::nullopt},
      {"null", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(is_integer(*value), c.integer) << c.text;
    EXPECT_EQ(as_int64(*value), c.int64) << c.text;
    EXPECT_EQ(as_uint64(*value), c.uint64) << c.text;
  }
}

TEST(JsonParse, IntegersBuiltInCodeConvertExactly) {
  EXPECT_EQ(as_uint64(Json(7)), 7u);
  EXPECT_EQ(as_uint64(Json(-7)), std::nullopt);
  EXPECT_EQ(as_int64(Json(std::uint64_t{7})), 7);
  EXPECT_EQ(as_int64(Json(7.0)), std::nullopt);
}

TEST(JsonParse, KeepsMemberOrder) {
  const auto value = parse_json(R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
  ASSERT_TRUE(value.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, member] : value->items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(write_compact(*value), R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
}

// A key given twice keeps the place of its first appearance and the value of its last, at every
// level, as the library's own reader has always built it.
TEST(JsonParse, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1},"b":[1],"a":[2],"c":0,"b":null,"a":"last"})",
       R"({"a":"last","b":null,"c":0})"},
      {R"({"k":1,"k":{"k":2,"k":3}})", R"({"k":{"k":3}})"},
      {R"([{"z":1,"y":2,"z":3},{"z":4}])", R"([{"z":3,"y":2},{"z":4}])"},
      {R"({"":1,"":2})", R"({"":2})"},
      {R"({"a":1,"a\u0000":2,"a":3})", R"({"a":3,"a\u0000":2})"},
  };
  for (const Case& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(write_compact(*value), c.expected) << c.text;
  }
}

// Large objects with keys repeated at random places read as the library's own reader reads them.
TEST(JsonParse, LargeObjectsReadAsTheLibraryReadsThem) {
  std::uint64_t seed = 12345;
  const auto next = [&seed](std::uint64_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % bound;
  };
  for (const std::uint64_t keys : {2, 3, 50, 2000}) {
    std::string text = "{";
    for (std::uint64_t i = 0; i < keys * 2; ++i) {
      text += i == 0 ? "" : ",";
      text += "\"key" + std::to_string(next(keys)) + "\":" + std::to_string(i);
    }
    text += "}";
    const auto value = parse_json(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(write_compact(*value), Json::parse(text).dump()) << keys;
  }
}

TEST(JsonParse, RefusesNestingDeeperThanTheLimit) {
  const std::string at_limit =
      std::string(kMaxNestingDepth, '[') + std::string(kMaxNestingDepth, ']');
  EXPECT_TRUE(parse_json(at_limit).has_value());

  const std::string objects_at_limit = [] {
    std::string text;
    for (std::size_t i = 1; i < kMaxNestingDepth; ++i) {
      text += R"({"k":)";
    }
    text += "{}";
    text += std::string(kMaxNestingDepth - 1, '}');
    return text;
  }();
  EXPECT_TRUE(parse_json(objects_at_limit).has_value());

  const std::string one_deeper =
      std::string(kMaxNestingDepth + 1, '[') + std::string(kMaxNestingDepth + 1, ']');
  const auto refused = parse_json_located(one_deeper);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().line, 1u);
  EXPECT_EQ(refused.error().column, kMaxNestingDepth + 1);
  EXPECT_EQ(refused.error().description,
            "parse error at line 1, column 513: nesting deeper than 512 levels");
}

TEST(JsonParse, SurvivesHostileDepthWithoutCrashing) {
  // Deep enough to overflow any recursive walk; unterminated and terminated forms.
  const std::string brackets(10'000'000, '[');
  EXPECT_FALSE(parse_json(brackets).has_value());
  std::string mixed;
  for (int i = 0; i < 1'000'000; ++i) {
    mixed += R"({"a":[)";
  }
  EXPECT_FALSE(parse_json(mixed).has_value());
}

TEST(JsonParse, BracketsInsideStringsDoNotCountAsDepth) {
  const std::string text = "[\"" + std::string(2000, '[') + "\\\"[\"," +
                           std::string(kMaxNestingDepth, '[') + std::string(kMaxNestingDepth, ']') +
                           "]";
  const auto refused = parse_json_located(text);
  ASSERT_FALSE(refused.has_value());
  // The string holds 2001 brackets plus quotes and an escape; the over-deep bracket is the
  // 512th of the run after it, which is depth 513.
  EXPECT_EQ(refused.error().column, 1 + 1 + 2000 + 3 + 1 + 1 + kMaxNestingDepth);
}

TEST(JsonParse, ReportsWhereReadingStopped) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"", 1, 1},
      {"{\"a\":1,}", 1, 8},
      {"[1,\n2,\nx]", 3, 1},
      {"[1] [2]", 1, 5},
      {"\"bad \xFF byte\"", 1, 6},
      {"{\"a\":1", 1, 7},
      {"[1e500]", 1, 6},
      // The reader would stop at a NUL byte as if the input ended there.
      {R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})"
       "\0 not json {{{"sv,
       1, 45},
      {"[1]\n\0"sv, 2, 1},
      {"\0{}"sv, 1, 1},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json_located(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().line, c.line) << c.text;
    EXPECT_EQ(parsed.error().column, c.column) << c.text;
    const std::string where =
        "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
    EXPECT_NE(parsed.error().description.find(where), std::string::npos)
        << parsed.error().description;
    EXPECT_FALSE(parsed.error().description.starts_with("[json.exception"))
        << parsed.error().description;
    EXPECT_EQ(parse_json(c.text).error(), parsed.error().description);
  }
}

TEST(JsonParse, AcceptsSurroundingWhiteSpaceOnly) {
  EXPECT_TRUE(parse_json(" \n\t{\"a\":[]}\r\n ").has_value());
  EXPECT_FALSE(parse_json("{} x").has_value());
  EXPECT_FALSE(parse_json("// comment\n{}").has_value());
}

} // namespace
} // namespace quillmark::json
