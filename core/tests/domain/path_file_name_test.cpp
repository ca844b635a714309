// The last component of a path as text.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/path_file_name.h"

namespace quillmark::domain {
namespace {

TEST(PathFileName, LastComponentOrNone) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"a/b.txt", "b.txt"},
      {"/home/u/repo", "repo"},
      {"name", "name"},
      {"a/b/", "b"},
      {"a/b//", "b"},
      {"a/.", "a"},
      {"./a", "a"},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"/.", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"a/../", std::nullopt},
      {"..a", "..a"},
      // Bytes that are not UTF-8 are shown as U+FFFD.
      {"dir/\xff"
       "name",
       "\xef\xbf\xbd"
       "name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << '"' << c.path << '"';
  }
}

} // namespace
} // namespace quillmark::domain
