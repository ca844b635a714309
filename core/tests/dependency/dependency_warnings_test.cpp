// The capped warning list: repeats dropped, the 50th entry turned into a running count.
#include <string>

#include <gtest/gtest.h>

#include "dependency/dependency_warnings.h"

namespace quillmark::dependency {
namespace {

// Pushes "warning 1" through "warning <count>" in that order into a fresh list, so the first 50
// distinct texts fill it without any being replaced.
DependencyWarnings pushed(int count) {
  DependencyWarnings warnings;
  for (int i = 1; i <= count; ++i) {
    push_dependency_warning(warnings, "warning " + std::to_string(i));
  }
  return warnings;
}

// Walks through the cap: a repeat ("warning 3") is dropped and not counted, while the first new
// text past 50 replaces the 50th entry with a count of 2, covering the displaced "warning 50" and
// "warning 51".
TEST(DependencyWarnings, KeepsFiftyThenCountsTheHiddenOnes) {
  DependencyWarnings warnings = pushed(50);
  ASSERT_EQ(warnings.size(), 50u);
  EXPECT_EQ(warnings.back(), "warning 50");
  push_dependency_warning(warnings, "warning 3");
  EXPECT_EQ(warnings.back(), "warning 50");
  push_dependency_warning(warnings, "warning 51");
  EXPECT_EQ(warnings.back(), "2 more dependency warnings were not shown.");
  // Each further new text adds one to the existing summary's number instead of counting from
  // scratch.
  push_dependency_warning(warnings, "warning 52");
  EXPECT_EQ(warnings.back(), "3 more dependency warnings were not shown.");
  // The exact summary text equals the current last entry, so it is treated as a repeat and the
  // count stays at 3.
  push_dependency_warning(warnings, "3 more dependency warnings were not shown.");
  EXPECT_EQ(warnings.back(), "3 more dependency warnings were not shown.");
  // Hidden texts are not kept: one arriving again counts again.
  push_dependency_warning(warnings, "warning 51");
  EXPECT_EQ(warnings.back(), "4 more dependency warnings were not shown.");
  EXPECT_EQ(warnings.size(), 50u);
  // Only the last slot changes, so index 48, the 49th entry, still holds its original text.
  EXPECT_EQ(warnings[48], "warning 49");
}

// Tests when a 50th entry that looks like a summary is read as one. "7" and "+7" give a number to
// count on from. "+", "x7" and a number too big to hold are treated as plain text, which gives 2:
// that entry plus the new one. The largest unsigned 64-bit value stays where it is rather than
// wrapping.
TEST(DependencyWarnings, CountsOnFromAFiftiethEntryOfTheSummaryForm) {
  struct Case {
    std::string fiftieth;
    std::string expected;
  };
  const Case cases[] = {
      {"7 more dependency warnings were not shown.", "8 more dependency warnings were not shown."},
      {"+7 more dependency warnings were not shown.", "8 more dependency warnings were not shown."},
      {"+ more dependency warnings were not shown.", "2 more dependency warnings were not shown."},
      {"x7 more dependency warnings were not shown.", "2 more dependency warnings were not shown."},
      {"99999999999999999999 more dependency warnings were not shown.",
       "2 more dependency warnings were not shown."},
      {"18446744073709551615 more dependency warnings were not shown.",
       "18446744073709551615 more dependency warnings were not shown."},
  };
  for (const Case& c : cases) {
    // 49 plain entries put the case text in slot 50, and "one more" then pushes the list past the
    // cap.
    DependencyWarnings warnings = pushed(49);
    push_dependency_warning(warnings, c.fiftieth);
    push_dependency_warning(warnings, "one more");
    EXPECT_EQ(warnings.back(), c.expected) << c.fiftieth;
  }
}

} // namespace
} // namespace quillmark::dependency
