// The two name orders without regard to letter case.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/name_order.h"

namespace quillmark::domain {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> stably_sorted(std::vector<std::string> names,
                                       bool (*less)(std::string_view, std::string_view)) {
  std::ranges::stable_sort(names, less);
  return names;
}

TEST(NameOrder, LowercasedNamesTieButExactOrderBreaksTiesByBytes) {
  EXPECT_FALSE(lowercased_name_less("TestUtil", "testutil"));
  EXPECT_FALSE(lowercased_name_less("testutil", "TestUtil"));
  EXPECT_THAT(stably_sorted({"testutil", "TestUtil"}, lowercased_name_less),
              ElementsAre("testutil", "TestUtil"));

  EXPECT_TRUE(lowercased_then_exact_less("Dev", "dev"));
  EXPECT_FALSE(lowercased_then_exact_less("dev", "Dev"));
  EXPECT_FALSE(lowercased_then_exact_less("dev", "dev"));
  EXPECT_THAT(stably_sorted({"zeta", "alpha", "Alpha"}, lowercased_then_exact_less),
              ElementsAre("Alpha", "alpha", "zeta"));
}

TEST(NameOrder, BothOrdersCompareLowerCasedUtf8Bytes) {
  for (auto* less : {lowercased_name_less, lowercased_then_exact_less}) {
    // "é" is compared by its bytes, not by a collation; "_" (0x5f) is below "a" (0x61) but
    // above "A" (0x41).
    EXPECT_THAT(stably_sorted({"\xc3\x89"
                               "clair",
                               "zebra", "eclair", "Apple", "_x"},
                              less),
                ElementsAre("_x", "Apple", "eclair", "zebra",
                            "\xc3\x89"
                            "clair"));
    EXPECT_TRUE(less("alpha", "Beta"));
    EXPECT_TRUE(less("app", "Apple"));
    // Full lower-casing: a final capital sigma becomes the final small sigma.
    EXPECT_FALSE(less("\u03BF\u03C2", "\u039F\u03A3"));
  }
  EXPECT_TRUE(lowercased_then_exact_less("\u039F\u03A3", "\u03BF\u03C2"));
  EXPECT_FALSE(lowercased_name_less("\u039F\u03A3", "\u03BF\u03C2"));
}

} // namespace
} // namespace quillmark::domain
