// Member and JSON Pointer look-ups never throw, whatever the value's shape.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace quillmark::json {
namespace {

// The keys include a slash, a tilde and the empty string, so the pointer tests can reach members
// that need the ~1 and ~0 escapes and the empty reference token. The call to value() throws if the
// text ever fails to parse.
Json sample() {
  return parse_json(R"({"name":"Acme","count":3,"list":[10,{"x":"y"}],
                        "a/b":1,"m~n":2,"":"empty key","nested":{"deep":{"v":null}}})")
      .value();
}

TEST(JsonAccess, FindsMembersOfObjectsOnly) {
  const Json value = sample();
  ASSERT_NE(find_member(value, "count"), nullptr);
  EXPECT_EQ(*find_member(value, "count"), 3);
  // Member look-up is case-sensitive, so "Count" misses even though "count" exists.
  EXPECT_EQ(find_member(value, "Count"), nullptr);
  EXPECT_EQ(find_member(value, "missing"), nullptr);
  // The empty string is a real key in the sample, so an empty name finds that member rather than
  // nothing.
  ASSERT_NE(find_member(value, ""), nullptr);

  // Every kind other than an object finds nothing. This includes an array that does have an
  // element 0, so the name "0" is never read as an index.
  const Json non_objects[] = {Json(), Json(1), Json("text"), Json::array({1, 2}), Json(true)};
  for (const Json& other : non_objects) {
    EXPECT_EQ(find_member(other, "0"), nullptr) << other.dump();
    EXPECT_EQ(string_member(other, "0"), std::nullopt) << other.dump();
  }
}

TEST(JsonAccess, StringMemberOnlyForStrings) {
  const Json value = sample();
  EXPECT_EQ(string_member(value, "name"), "Acme");
  // A member that exists but holds a number or an array gives nullopt, just as a missing member
  // does.
  EXPECT_EQ(string_member(value, "count"), std::nullopt);
  EXPECT_EQ(string_member(value, "list"), std::nullopt);
  EXPECT_EQ(string_member(value, "nope"), std::nullopt);
}

TEST(JsonAccess, FollowsJsonPointers) {
  const Json value = sample();
  struct Case {
    std::string_view pointer;
    // nullopt marks a case that the loop skips and that is checked separately.
    std::optional<std::string_view> found; // compact text of the target
  };
  const Case cases[] = {
      {"", std::nullopt /* whole document, checked below */},
      {"/name", R"("Acme")"},
      {"/list/0", "10"},
      {"/list/1/x", R"("y")"},
      {"/a~1b", "1"},
      {"/m~0n", "2"},
      {"/", R"("empty key")"},
      {"/nested/deep/v", "null"},
  };
  // The empty pointer names the whole document, and the result is the address of the argument
  // itself.
  EXPECT_EQ(find_pointer(value, ""), &value);
  for (const auto& c : cases) {
    if (!c.found) {
      continue;
    }
    const Json* target = find_pointer(value, c.pointer);
    ASSERT_NE(target, nullptr) << c.pointer;
    EXPECT_EQ(write_compact(*target), *c.found) << c.pointer;
  }
}

TEST(JsonAccess, MissingOrMalformedPointersFindNothing) {
  const Json value = sample();
  const std::string_view misses[] = {
      "name",                          // no leading slash
      "/missing",                      //
      "/list/2",                       // past the end
      "/list/-",                       // the append position names no element
      "/list/01",                      // leading zero
      "/list/-1",                      //
      "/list/x",                       //
      "/list/99999999999999999999999", // overflows
      "/count/0",                      // a number has no children
      "/name/0",                       // neither has a string
      "/m~2n",                         // bad escape
      "/m~",                           // unfinished escape
      "/nested/deep/v/w",
  };
  // Each miss must give nullptr. None of them may throw, including the overflowing index and the
  // bad escapes.
  for (const auto pointer : misses) {
    EXPECT_EQ(find_pointer(value, pointer), nullptr) << pointer;
  }
}

} // namespace
} // namespace quillmark::json
