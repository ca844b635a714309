// The git runner: its argument frame, the texts of failed runs, a missing and a hung git.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/git_client.h"
#include "git/repository.h"
#include "git_test_support.h"

namespace quillmark::git {
namespace {

using testing_support::TempDir;
using testing_support::TestRepository;

TEST(GitClient, LogCommandTextStopsAtTheFirstOption) {
  struct Case {
    std::vector<std::string> arguments;
    std::string_view expected;
  };
  const Case cases[] = {
      {{}, "git"},
      {{"show", "main:sfdx-project.json"}, "git show main:sfdx-project.json"},
      {{"ls-files", "--cached", "-z"}, "git ls-files"},
      {{"--version"}, "git"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_command_for_log("git", c.arguments), c.expected);
  }
}

TEST(GitClient, FailureTextPrefersStandardErrorAndIsCleanedAndCut) {
  process::ProcessOutput output;
  output.stderr = "  \n ";
  output.stdout = "fatal: https://me:secret@host/x.git at /srv/work/repo/.git\n";
  EXPECT_EQ(describe_git_failure(output, {"/srv/work/repo"}),
            "fatal: https://host/x.git at repo/.git");

  output.stderr = std::string(3000, 'x');
  EXPECT_EQ(describe_git_failure(output, {}).size(), 2048U);
}

TEST(GitClient, DeveloperToolsFailuresAreRecognisedInAnyCase) {
  EXPECT_TRUE(is_developer_tools_failure("XCRUN: ERROR: invalid developer path"));
  EXPECT_TRUE(is_developer_tools_failure("xcode-select: error: tool requires Xcode"));
  EXPECT_FALSE(is_developer_tools_failure("fatal: not a git repository"));
}

TEST(GitClient, PathArgumentsAreLiteralAndNonZeroExitsAreOutput) {
  TestRepository repository{{{std::string{"a*.txt"}, "star"}, {"abc.txt", "plain"}}};
  const GitClient client = testing_support::test_git_client();
  const auto listed = run_git(client, repository.path(), {"ls-files", "--", "a*.txt"});
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->stdout, "a*.txt\n");

  const auto failed = run_git(client, repository.path(), {"show", "nothing:here"});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->exit_code, 128);
}

TEST(GitClient, MissingGitIsUnavailable) {
  GitClient client = testing_support::test_git_client();
  client.program = "quillmark-no-such-git";
  TempDir folder;
  EXPECT_FALSE(probe_git_version(client));
  const auto result = validate_repository_folder(client, folder.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, RepositoryErrorKind::GitUnavailable);
  EXPECT_EQ(result.error().message,
            "Git is not usable on this machine. Run 'git version' in a terminal and install or "
            "repair git until it prints a version. Could not start the git process.");
}

TEST(GitClient, HungGitTimesOut) {
  TempDir folder;
  const auto script = folder.path() / "slow-git";
  testing_support::write_file(script, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(script.c_str(), 0755);
  GitClient client = testing_support::test_git_client();
  client.program = script.string();
  client.command_timeout = std::chrono::milliseconds{200};
  const auto run = run_git(client, folder.path(), {"status"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(repository_error_from_run(run.error()),
            (RepositoryError{RepositoryErrorKind::GitFailed, "The git command timed out."}));
}

} // namespace
} // namespace quillmark::git
