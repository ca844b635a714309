// Tests of the removal of credentials from URLs in git and CLI texts.
#include <gtest/gtest.h>

#include "domain/git_text_sanitizing.h"

namespace quillmark::domain {
namespace {

TEST(SanitizeGitText, RemovesUserInformationOfEveryUrl) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"fatal: could not read from https://user:s3cret@github.com/org/repo.git",
       "fatal: could not read from https://github.com/org/repo.git"},
      {"HTTPS://Token@host/x and ssh://git@host:22/y", "HTTPS://host/x and ssh://host:22/y"},
      // Only the user information up to the first at sign goes.
      {"https://a@b@host/p", "https://b@host/p"},
      {"no url here, only mail@example.com", "no url here, only mail@example.com"},
      // No at sign before the next separator: nothing to remove.
      {"https://host/path@v1", "https://host/path@v1"},
      {"https://host only", "https://host only"},
      // White space ends the user information, also outside ASCII.
      {"https://user\u00A0name@host", "https://user\u00A0name@host"},
      // A scheme glued to a digit or an underscore is still a scheme.
      {"fatal: 2https://x-token-auth:ghp_16C7e42F292c6912E7710c83@git.example.com/o/r.git",
       "fatal: 2https://git.example.com/o/r.git"},
      {"remote_https://u:p@host/x", "remote_https://host/x"},
      // A byte that is not UTF-8 is part of the password, not a wall before it.
      {"https://bob:p\xe4ss-ghp_16C7e42F292c6912E7710c83@git.example.com/o/r.git",
       "https://git.example.com/o/r.git"},
      {"\xff https://bob:pass@host \xfe", "\xff https://host \xfe"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_git_text(c.input), c.expected) << c.input;
  }
}

} // namespace
} // namespace quillmark::domain
