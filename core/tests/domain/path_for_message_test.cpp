// How paths read inside user messages.
#include <gtest/gtest.h>

#include "domain/path_for_message.h"

namespace quillmark::domain {
namespace {

struct Case {
  std::string path;
  std::string shown;
};

TEST(PathForMessage, ShowsTheLastComponentOfAbsolutePathsOnly) {
  const std::string eighty(80, 'a');
  const Case cases[] = {
      {"/home/u/repo/force-app", "force-app"},
      {"C:\\Users\\u\\repo", "repo"},
      {"\\\\server\\share\\repo", "repo"},
      {"/home/u/repo/", ""},
      {"force-app/main/default", "force-app/main/default"},
      {eighty, std::string(60, 'a')},
      {"/tmp/r\te\npo", "r e po"},
      {std::string("/tmp/").append(70, 'e').append("\xC3\xA9"), std::string(60, 'e')},
      {std::string(59, 'x').append("\xC3\xA9\xC3\xA9"), std::string(59, 'x').append("\xC3\xA9")},
      {"https://user:secret@example.com/repo.git", "https://example.com/repo.git"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_for_message(c.path), c.shown) << c.path;
  }
}

} // namespace
} // namespace quillmark::domain
