// The capped, duplicate-free warning list of a compare run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "domain/dependency_warnings.h"

namespace quillmark::domain {
namespace {

// Fills the list to its cap of fifty distinct warnings, from "warning 1" to "warning 50".
DependencyWarnings full_list() {
  DependencyWarnings warnings;
  for (int i = 1; i <= 50; ++i) {
    push_dependency_warning(warnings, fmt::format("warning {}", i));
  }
  return warnings;
}

// A repeat such as warning 7 is dropped even at the cap. The first warning past the cap replaces
// the fiftieth with a count of 2: the displaced warning plus the new one. Later ones raise the
// count. A pushed text equal to the current count line is itself a repeat and leaves it at 3.
TEST(DependencyWarnings, RepeatsAreDroppedAndTheFiftiethBecomesACount) {
  DependencyWarnings warnings = full_list();
  push_dependency_warning(warnings, "warning 7");
  ASSERT_EQ(warnings.size(), 50u);
  EXPECT_EQ(warnings.back(), "warning 50");
  push_dependency_warning(warnings, "warning 51");
  EXPECT_EQ(warnings.back(), "2 more dependency warnings were not shown.");
  push_dependency_warning(warnings, "warning 52");
  push_dependency_warning(warnings, "3 more dependency warnings were not shown.");
  EXPECT_EQ(warnings.back(), "3 more dependency warnings were not shown.");
  EXPECT_EQ(warnings.size(), 50u);
  EXPECT_EQ(warnings[48], "warning 49");
}

// The text before " more dependency warnings were not shown." must parse as a number to be counted
// up. "+7" parses and becomes 8. A leading letter, an empty prefix or a value too large to parse
// makes the last line count as an ordinary warning, so it is replaced by a count of 2.
TEST(DependencyWarnings, OnlyANumberBeforeTheEndingCountsUp) {
  struct Case {
    std::string last;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"+7 more dependency warnings were not shown.",
            "8 more dependency warnings were not shown."},
           {"x7 more dependency warnings were not shown.",
            "2 more dependency warnings were not shown."},
           {" more dependency warnings were not shown.",
            "2 more dependency warnings were not shown."},
           {"99999999999999999999 more dependency warnings were not shown.",
            "2 more dependency warnings were not shown."},
       }) {
    DependencyWarnings warnings = full_list();
    warnings.back() = c.last;
    push_dependency_warning(warnings, "new");
    EXPECT_EQ(warnings.back(), c.expected) << c.last;
  }
}

} // namespace
} // namespace quillmark::domain
