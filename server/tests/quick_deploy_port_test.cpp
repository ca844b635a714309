// The quick deploy port: it reports its stage, runs the command in the workspace root, and hands
// failures to the engine as Operation errors naming the target alias.
#include <gtest/gtest.h>

#include "main/ports/quick_deploy_port.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

using Strings = std::vector<std::string>;

// A job id passed through unchanged; the deploy test expects it as the sixth argument, index 5, of
// the recorded command.
constexpr const char* kJob = "0Af000000000002AAA";

TEST(QuickDeployer, DeploysTheValidatedJobAndReturnsItsComponents) {
  // The scripted CLI answers the quick-deploy command with one successful ApexClass component
  // named Billing.
  auto cli = testing::scripted_cli(
      {{{"project", "deploy", "quick"},
        testing::success(
            R"({"success":true,"details":{"componentSuccesses":[{"componentType":"ApexClass","fullName":"Billing"}]}})")}});
  // The factory binds workspace root, reporter and gateway; the returned callable takes the job
  // id, the target alias and a cancellation token.
  auto outcome = make_quick_deployer("/work/ws", cli.reporter,
                                     cli.gateway)(kJob, "uat", testing::NotCancelled());
  ASSERT_TRUE(outcome) << app_ports::workflow_error_text(outcome.error());
  EXPECT_TRUE(outcome->succeeded);
  ASSERT_EQ(outcome->components.size(), 1U);
  EXPECT_EQ(outcome->components.front().name, "Billing");
  EXPECT_EQ(cli.sink->reports(), Strings{"deployingPackage"});
  ASSERT_EQ(cli.runner->commands().size(), 1U);
  EXPECT_EQ(cli.runner->commands().front()[5], kJob);
}

TEST(QuickDeployer, FailuresAreOperationErrorsNamingTheAlias) {
  struct Case {
    const char* job_id;
    process::ProcessResult answer;
    std::string expected;
  };
  // A whitespace-only id is refused with its own text, and a CLI failure passes its message
  // through; both errors carry the alias "uat" and kind Operation.
  const Case cases[] = {
      {" ", testing::success("{}"), "The validated deployment job ID is blank."},
      {kJob, testing::failure("InvalidIdField", "Job ID can't be used for quick deployment."),
       "Job ID can't be used for quick deployment."},
  };
  for (const Case& c : cases) {
    auto cli = testing::scripted_cli({{{"project", "deploy", "quick"}, c.answer}});
    auto outcome = make_quick_deployer("/work/ws", cli.reporter,
                                       cli.gateway)(c.job_id, "uat", testing::NotCancelled());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), (app_ports::WorkflowError{
                                   {c.expected}, "uat", app_ports::WorkflowErrorKind::Operation}));
    // The stage is reported even when the request is refused at once.
    EXPECT_EQ(cli.sink->reports(), Strings{"deployingPackage"});
  }
}

// With the AlwaysCancelled token the engine's generic cancelled_error comes back, even though the
// scripted command would have succeeded.
TEST(QuickDeployer, ACancelledRunIsTheEnginesCancellation) {
  auto cli = testing::scripted_cli({{{"project", "deploy", "quick"}, testing::success("{}")}});
  auto outcome = make_quick_deployer("/work/ws", cli.reporter,
                                     cli.gateway)(kJob, "uat", testing::AlwaysCancelled());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), app_ports::cancelled_error());
}

} // namespace
} // namespace quillmark::server::ports
