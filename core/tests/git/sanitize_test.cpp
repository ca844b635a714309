// The cleaning of git output: credentials, local paths, control characters, listed paths.
#include <gtest/gtest.h>

#include "git/sanitize.h"

namespace quillmark::git {
namespace {

TEST(GitSanitize, CredentialsOfUrlsAreRemoved) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"fatal: https://user:tok3n@host/repo.git not found",
       "fatal: https://host/repo.git not found"},
      {"HTTPS://u:p@host/x", "HTTPS://host/x"},
      {"https://u@host/a@b", "https://host/a@b"},
      {"mail me at a@b", "mail me at a@b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_git_text(c.input), c.expected) << c.input;
  }
}

TEST(GitSanitize, PathTokensAreShortenedToTheirLastComponent) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"cannot open /home/alice/work/repo/.git", "cannot open .git"},
      {"(/home/alice/x) stays", "(/home/alice/x) stays"},
      {"in '/home/alice/repo': no", "in 'repo': no"},
      {"dir /home/alice/repo/ gone", "dir repo gone"},
      {"only // here", "only // here"},
      {"drive C: alone", "drive C: alone"},
      {"at C:\\Users\\alice\\repo now", "at repo now"},
      {"url https://host/path stays", "url https://host/path stays"},
      {"/home/alice/my folder/repo", "my folder/repo"},
      {"no separators at all", "no separators at all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shorten_path_tokens(c.input), c.expected) << c.input;
  }
}

TEST(GitSanitize, GivenPathsAndTheirAncestorsBecomeTheirNames) {
  const std::vector<std::filesystem::path> repository{"/srv/work/repo", "/srv/work/repo"};
  EXPECT_EQ(sanitize_git_output("fatal: /srv/work/repo/.git and /srv/work/other", repository),
            "fatal: repo/.git and work/other");
  EXPECT_EQ(sanitize_git_output("nothing /srv/work/repo", {}), "nothing /srv/work/repo");
  EXPECT_EQ(shorten_path_in_text("at .. and ..", ".."), "at repository and repository");
}

TEST(GitSanitize, ControlCharactersBecomeSpaces) {
  EXPECT_EQ(replace_control_characters("a\nb\tc\r\x7f"
                                       "d\u0085e\u00a0f"),
            "a b c  d e\u00a0f");
}

TEST(GitSanitize, AtMostThreePathsAreJoined) {
  EXPECT_EQ(join_sanitized_paths({"../up", "/abs/olute", "c"}), "../up, olute, c");
  EXPECT_EQ(join_sanitized_paths({"a", "b", "c", "d"}), "a, b, c, \u2026");
  EXPECT_EQ(join_sanitized_paths({}), "");
}

} // namespace
} // namespace quillmark::git
