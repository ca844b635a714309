// Compact and indented writing, byte for byte, and the non-throwing UTF-8 policy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "text/utf8.h"

namespace quillmark::json {
namespace {

// Keys are inserted out of alphabetical order, so the expected text shows that insertion order is
// kept. The text member mixes a non-ASCII letter, a quote, a backslash, a slash, a newline, a tab
// and a control byte, so every escaping rule is exercised.
Json written_sample() {
  Json value = Json::object();
  value["zeta"] = 1;
  value["alpha"] = Json::array({true, nullptr, 2.5, "x"});
  value["empty_array"] = Json::array();
  value["empty_object"] = Json::object();
  value["text"] = "caf\u00E9 \"q\" \\ / \n\t\x01";
  // The largest uint64 value must be written exactly, as integer digits.
  value["big"] = std::uint64_t{18446744073709551615u};
  value["negative"] = -42;
  return value;
}

TEST(JsonWrite, WritesCompactTextInInsertionOrder) {
  EXPECT_EQ(write_compact(written_sample()),
            R"({"zeta":1,"alpha":[true,null,2.5,"x"],"empty_array":[],"empty_object":{},)"
            "\"text\":\"caf\u00E9 \\\"q\\\" \\\\ / \\n\\t\\u0001\","
            R"("big":18446744073709551615,"negative":-42})");
}

TEST(JsonWrite, WritesTwoSpaceIndentedText) {
  EXPECT_EQ(write_indented(written_sample()),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    true,\n"
            "    null,\n"
            "    2.5,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty_array\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"text\": \"caf\u00E9 \\\"q\\\" \\\\ / \\n\\t\\u0001\",\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"negative\": -42\n"
            "}");
}

TEST(JsonWrite, WritesScalarsAndEmptyContainers) {
  EXPECT_EQ(write_compact(Json()), "null");
  EXPECT_EQ(write_compact(Json::array()), "[]");
  EXPECT_EQ(write_indented(Json::object()), "{}");
  // Floating zero is written as "0.0" and integer zero as "0", so the two kinds stay distinct in
  // the text.
  EXPECT_EQ(write_compact(Json(0.0)), "0.0");
  EXPECT_EQ(write_compact(Json(0)), "0");
}

TEST(JsonWrite, RoundTripsParsedText) {
  const std::string text = R"({"b":[1,-2,3.25,"\u00e9"],"a":{"c":null,"d":false}})";
  EXPECT_EQ(write_compact(parse_json(text).value()),
            "{\"b\":[1,-2,3.25,\"\u00E9\"],\"a\":{\"c\":null,\"d\":false}}");
}

TEST(JsonWrite, ReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = Json::object();
  // Both the key and the value hold invalid bytes. A trailing incomplete sequence at the end of
  // the value becomes a single U+FFFD, as the expected text shows.
  value["out\xFF"] = "ok\xC3(\xE2\x82";
  std::string written;
  ASSERT_NO_THROW(written = write_compact(value));
  EXPECT_EQ(written, "{\"out\uFFFD\":\"ok\uFFFD(\uFFFD\"}");
  ASSERT_NO_THROW(written = write_indented(value));
  EXPECT_EQ(written, "{\n  \"out\uFFFD\": \"ok\uFFFD(\uFFFD\"\n}");
}

TEST(JsonWrite, ReplacesLikeTheLossyDecoder) {
  // One U+FFFD per maximal subpart, the same as every other lossy decoding in the program.
  const std::string_view cases[] = {"\xE0\x80\xAF",
                                    "\xED\xA0\x80",
                                    "\xF0\x9F\x98",
                                    "\xF4\x90\x80\x80",
                                    "a\xC0\xAF"
                                    "b",
                                    "\xE2\x82("};
  // Writing each string must match writing the output of text::decode_utf8_lossy. Any change to
  // either the writer or the decoder therefore shows up here.
  for (const auto bytes : cases) {
    EXPECT_EQ(write_compact(Json(std::string(bytes))),
              write_compact(Json(text::decode_utf8_lossy(bytes))))
        << bytes;
  }
}

} // namespace
} // namespace quillmark::json
