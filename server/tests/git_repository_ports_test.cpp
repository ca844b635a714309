// The check a git target passes before anything is deployed into it, against real repositories.
#include <gtest/gtest.h>

#include "../../core/tests/git/git_test_support.h"
#include "main/ports/git_repository_ports.h"

namespace quillmark::server::ports {
namespace {

using git::testing_support::git_step;
using git::testing_support::TempDir;
using git::testing_support::TestRepository;

// A bare repository has no working tree to commit from: it is refused in the system's own words
// before git is asked to check anything out in it.
TEST(GitRepositoryPorts, TargetCheckRefusesABareRepositoryInItsOwnWords) {
  TestRepository regular{{{"sfdx-project.json", std::string{git::testing_support::kProjectFile}}}};
  TempDir bare;
  git_step(bare.path(), {"init", "--quiet", "--bare"});
  const auto validate = make_git_target_validator(
      std::make_shared<const git::GitClient>(git::testing_support::test_git_client()));

  EXPECT_TRUE(validate({regular.path().string(), {.name = "main", .is_current = true}}));
  const auto refused = validate({bare.path().string(), {.name = "main"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, app_ports::WorkflowErrorKind::Validation);
  EXPECT_EQ(app_ports::workflow_error_text(refused.error()),
            "A bare repository cannot be a deployment target.");
}

} // namespace
} // namespace quillmark::server::ports
