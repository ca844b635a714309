// SOQL string literal escaping: backslashes doubled before apostrophes are escaped.
#include <gtest/gtest.h>

#include "cli/soql_literals.h"

namespace quillmark::cli {
namespace {

// Backslashes are doubled and apostrophes get a backslash; double quotes, percent signs,
// underscores and the empty string pass through unchanged.
TEST(SoqlLiterals, EscapesBackslashesAndApostrophesOnly) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"O'Brien\\Co", "O\\'Brien\\\\Co"},
      {"\\'", "\\\\\\'"},
      {"plain \"quoted\" %_ text", "plain \"quoted\" %_ text"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Streaming the input text names the failing case in the test output.
    EXPECT_EQ(escape_soql_literal(c.text), c.escaped) << c.text;
  }
}

// Each value is escaped, wrapped in apostrophes and joined with ", ", and an empty list gives an
// empty string with no quotes at all.
TEST(SoqlLiterals, ListsQuoteEachValueInOrder) {
  EXPECT_EQ(soql_literal_list({"A", "O'Brien"}), "'A', 'O\\'Brien'");
  EXPECT_EQ(soql_literal_list({"\\"}), "'\\\\'");
  EXPECT_EQ(soql_literal_list({""}), "''");
  EXPECT_EQ(soql_literal_list({}), "");
}

} // namespace
} // namespace quillmark::cli
