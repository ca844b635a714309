// Which revision a repository side is read from, asked of git at that moment, and the sides
// without a project file.
#include <gtest/gtest.h>

#include "../../core/tests/git/git_test_support.h"
#include "main/ports/git_repository_steps.h"

namespace quillmark::server::ports {
namespace {

using git::testing_support::git_step;
using git::testing_support::TestRepository;

TEST(GitRepositorySteps, RevisionOfASideFollowsWhatIsCheckedOutNow) {
  TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}}}};
  git_step(repository.path(), {"branch", "feature"});
  const git::GitClient client = git::testing_support::test_git_client();
  const std::string root = repository.path().string();
  struct Case {
    domain::GitBranch branch;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{.name = "main", .is_current = true}, std::nullopt},
      // A stale flag: main is checked out, so its work tree is read.
      {{.name = "main", .is_current = false}, std::nullopt},
      // Inspected while feature was checked out; main is checked out now.
      {{.name = "feature", .is_current = true}, "feature"},
      {{.name = "main", .is_current = true, .create = true}, "HEAD"},
      {{.name = "new", .base = "feature", .create = true}, "feature"},
      {{.name = "origin/main", .remote = "origin", .is_current = true}, "origin/main"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repository_ref_for_side(client, root, c.branch).branch, c.expected) << c.branch.name;
  }
}

TEST(GitRepositorySteps, MissingProjectFileIsToleratedOnlyWhenAsked) {
  TestRepository repository{{{"README", "no project"}}};
  const git::GitClient client = git::testing_support::test_git_client();
  const domain::GitEndpoint side{repository.path().string(), {.name = "main", .is_current = true}};
  const auto tolerated = open_repository_side(client, side, true);
  ASSERT_TRUE(tolerated.has_value());
  EXPECT_TRUE(std::holds_alternative<NoProject>(*tolerated));
  const auto refused = open_repository_side(client, side, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(app_ports::workflow_error_text(refused.error()),
            "The source repository is not an SFDX project (missing sfdx-project.json).");
}

class CancelledProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return true; }
};

// A branch whose project file git could not read is not a branch without one: tolerated as
// missing, a target branch would compare as holding nothing. A read the cancellation stopped
// is the request's cancellation.
TEST(GitRepositorySteps, AProjectFileGitCouldNotReadIsNoMissingProject) {
  TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}}}};
  git_step(repository.path(), {"branch", "feature"});
  const domain::GitEndpoint side{repository.path().string(), {.name = "feature"}};
  git::testing_support::TempDir folder;
  const git::GitClient client = git::testing_support::client_running_script(
      git::testing_support::test_git_client(), folder.path() / "failing-git",
      "#!/bin/sh\nfor argument; do\n  if [ \"$argument\" = cat-file ]; then\n"
      "    echo 'fatal: object store broken' >&2\n    exit 128\n  fi\ndone\n"
      "exec git \"$@\"\n");
  const auto failed = open_repository_side(client, side, true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, app_ports::WorkflowErrorKind::Operation);
  EXPECT_NE(app_ports::workflow_error_text(failed.error()), git::kNotAnSfdxProjectText);

  const CancelledProbe cancelled;
  const auto stopped =
      open_repository_side(git::testing_support::test_git_client(), side, true, &cancelled);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, app_ports::WorkflowErrorKind::Cancelled);
}

// Session files and remembered endpoints carry every name of a branch record unchecked; each is
// refused before git sees it, even the remote that no git command of the opening uses.
TEST(GitRepositorySteps, NamesThatLookLikeOptionsAreRefused) {
  TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}}}};
  const git::GitClient client = git::testing_support::test_git_client();
  struct Case {
    domain::GitBranch branch;
    std::string_view expected;
  };
  const Case cases[] = {
      {{.name = "--output=/tmp/x"}, "A branch name must not begin with \"-\"."},
      {{.name = "origin/main", .remote = "--upload-pack=touch /tmp/x"},
       "A remote name must not begin with \"-\"."},
      {{.name = "new", .base = "-main", .create = true},
       "A base branch name must not begin with \"-\"."},
  };
  for (const Case& c : cases) {
    const auto opened = open_repository_side(client, {repository.path().string(), c.branch}, true);
    ASSERT_FALSE(opened.has_value()) << c.expected;
    EXPECT_EQ(app_ports::workflow_error_text(opened.error()), c.expected);
  }
}

} // namespace
} // namespace quillmark::server::ports
