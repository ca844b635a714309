// The components Salesforce answered only with its unexpected error are sent again without the
// others, then one by one when the comparison asked for it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deploy_run/unexpected_error_retry.h"
#include "retry_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::DeployMode;
using packaging::DeployOutcomeStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

// Checks the two retries after Salesforce's unexpected error. retry_after_unexpected_error sends
// again, together, the rows whose recorded message is that error, writes the answers back with a
// note, and returns how many rows it sent. retry_rows_alone is then given that count. Only with
// the session's setting on does it send rows that still fail one at a time; otherwise it appends a
// hint. The fixture holds three ApexClass rows, two failing with the unexpected error and one with
// a specific reason, and recorded() passes their messages on as the run would.
constexpr std::string_view kUnexpected =
    "An unexpected error occurred. Please include this ErrorId if you contact support: 1234";

struct UnexpectedErrorRetry : ::testing::Test {
  // Rows and outcome rows line up by index: A, B, C.
  std::vector<domain::ComparisonRow> rows{row("ApexClass", "A"), row("ApexClass", "B"),
                                          row("ApexClass", "C")};
  DeployRunResult result = evaluated_result({failed("ApexClass", "A", std::string(kUnexpected)),
                                             failed("ApexClass", "B", std::string(kUnexpected)),
                                             failed("ApexClass", "C", "Variable does not exist")});
  SettableProbe probe;

  // Returns messages keyed by type and name, taken from the current outcome rows.
  MessagesByKey recorded() const {
    MessagesByKey messages;
    for (const auto& outcome : result.outcome_rows) {
      messages[{outcome.type, outcome.name}] = outcome.message;
    }
    return messages;
  }
};

TEST_F(UnexpectedErrorRetry, OnlyBestEffortPackagesToAnEvaluatingOrgAreRetried) {
  struct Case {
    const char* label;
    DeployMode mode;
    bool git_target;
    bool evaluated;
  };
  // Each case breaks one condition: the mode, the target kind or the evaluated flag. Org targets
  // have the setting on, so only that condition can stop the retry.
  const std::vector<Case> cases{{"validate only", DeployMode::VALIDATE_ONLY, false, true},
                                {"all or nothing", DeployMode::ALL_OR_NOTHING, false, true},
                                {"git target", DeployMode::BEST_EFFORT, true, true},
                                {"not evaluated", DeployMode::BEST_EFFORT, false, false}};
  for (const auto& c : cases) {
    ScriptedDeployer deployer;
    const auto app = deployer.app();
    const auto session = c.git_target ? git_target_session() : org_session(true);
    auto copy = result;
    // Only this copy changes. The fixture result stays as the baseline the rows must still equal.
    copy.package_evaluated = c.evaluated;
    EXPECT_EQ(
        retry_after_unexpected_error(app->ports(), *session, rows, copy, c.mode, recorded(), probe),
        0U)
        << c.label;
    // Passing a count of 2 shows that the one-at-a-time retry is skipped as well.
    retry_rows_alone(app->ports(), *session, rows, copy, c.mode, 2, probe);
    EXPECT_THAT(*deployer.calls, IsEmpty()) << c.label;
    EXPECT_EQ(copy.outcome_rows, result.outcome_rows) << c.label;
  }
}

TEST_F(UnexpectedErrorRetry, SendsTheUnexpectedFailuresTogetherAndWritesTheAnswer) {
  ScriptedDeployer deployer;
  // A succeeds; the answer holds no row for B, whose row stays as it was.
  deployer.script = [](const std::vector<domain::ComparisonRow>&) {
    packaging::PackageDeployResult answer;
    answer.package_evaluated = true;
    // Only A is answered.
    answer.outcome_rows = {outcome("ApexClass", "A", DeployOutcomeStatus::SUCCEEDED, "Deployed")};
    return std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>(answer);
  };
  const auto app = deployer.app();
  const auto session = org_session();
  const auto before = result.outcome_rows;

  // Two rows are sent, A and B. C is held back because the target gave a specific reason for it.
  EXPECT_EQ(retry_after_unexpected_error(app->ports(), *session, rows, result,
                                         DeployMode::BEST_EFFORT, recorded(), probe),
            2U);

  ASSERT_EQ(deployer.calls->size(), 1U);
  const auto& call = deployer.calls->front();
  EXPECT_THAT(names_of(call.rows), ElementsAre("A", "B"));
  EXPECT_EQ(call.mode, DeployMode::BEST_EFFORT);
  // The retry sends no tests and no permission handling, and the target is named by the org's
  // username.
  EXPECT_FALSE(call.tests_requested);
  EXPECT_EQ(call.permission_mode, domain::FlsMode::NONE);
  EXPECT_EQ(call.target_org, "target@example.com");
  // A's answer message gets a full stop before the note.
  EXPECT_EQ(result.outcome_rows[0],
            outcome("ApexClass", "A", DeployOutcomeStatus::SUCCEEDED,
                    "Deployed. Retried without the components the target gave a specific reason "
                    "for, after Salesforce unexpected error."));
  // B, missing from the answer, and C, never sent, both stay as they were.
  EXPECT_EQ(result.outcome_rows[1], before[1]);
  EXPECT_EQ(result.outcome_rows[2], before[2]);
}

TEST_F(UnexpectedErrorRetry, AFailedOrUnevaluatedRetryLeavesTheRowsWithoutANote) {
  for (const bool port_fails : {true, false}) {
    ScriptedDeployer deployer;
    deployer.script = [port_fails](const std::vector<domain::ComparisonRow>& sent)
        -> std::expected<packaging::PackageDeployResult, app_ports::WorkflowError> {
      if (port_fails) {
        return std::unexpected(
            app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "down"));
      }
      packaging::PackageDeployResult answer;
      // This answer is not marked evaluated, so its rows are not written back.
      answer.outcome_rows = {failed("ApexClass", sent.front().name(), "not evaluated")};
      return answer;
    };
    const auto app = deployer.app();
    auto copy = result;
    // The count is of rows sent, 2, even when the send failed or its answer is ignored.
    EXPECT_EQ(retry_after_unexpected_error(app->ports(), *org_session(), rows, copy,
                                           DeployMode::BEST_EFFORT, recorded(), probe),
              2U);
    EXPECT_EQ(copy.outcome_rows, result.outcome_rows);
  }
}

TEST_F(UnexpectedErrorRetry, RowsStillFailingAreSentAloneOnlyWithTheSettingOn) {
  const auto still_unexpected = answer_each([](const domain::ComparisonRow& sent) {
    return failed("ApexClass", sent.name(), std::string(kUnexpected));
  });
  {
    ScriptedDeployer deployer;
    deployer.script = still_unexpected;
    const auto app = deployer.app();
    const auto session = org_session(true);
    const auto sent = retry_after_unexpected_error(app->ports(), *session, rows, result,
                                                   DeployMode::BEST_EFFORT, recorded(), probe);
    deployer.script = still_unexpected;
    retry_rows_alone(app->ports(), *session, rows, result, DeployMode::BEST_EFFORT, sent, probe);
    // Call 0 sends A and B together. Both still fail with the unexpected error, so calls 1 and 2
    // send A and then B alone.
    ASSERT_EQ(deployer.calls->size(), 3U);
    EXPECT_THAT(names_of((*deployer.calls)[1].rows), ElementsAre("A"));
    EXPECT_THAT(names_of((*deployer.calls)[2].rows), ElementsAre("B"));
    // The message is the alone answer's text, then a full stop and the alone note.
    EXPECT_THAT(result.outcome_rows[0].message,
                ::testing::EndsWith("support: 1234. Retried alone, after Salesforce unexpected "
                                    "error."));
  }
}

TEST_F(UnexpectedErrorRetry, WithTheSettingOffTheRowsGetTheHintInstead) {
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  const auto session = org_session(false);
  // With the setting off nothing is sent. Only the two unexpected failures get the hint, after a
  // full stop.
  retry_rows_alone(app->ports(), *session, rows, result, DeployMode::BEST_EFFORT, 2, probe);
  EXPECT_THAT(*deployer.calls, IsEmpty());
  EXPECT_EQ(result.outcome_rows[0].message,
            std::string(kUnexpected) +
                ". Turn on Retry rows alone after a Salesforce unexpected error in the Tideloom "
                "settings and compare again to send such a row on its own.");
  // C's specific reason is left as it was.
  EXPECT_EQ(result.outcome_rows[2].message, "Variable does not exist");
}

TEST_F(UnexpectedErrorRetry, ASingleUnexpectedFailureIsNeverSentAlone) {
  ScriptedDeployer deployer;
  deployer.script = answer_each([](const domain::ComparisonRow& sent) {
    return failed("ApexClass", sent.name(), std::string(kUnexpected));
  });
  const auto app = deployer.app();
  const auto session = org_session(true);
  // Trims to row A alone, keeping rows and outcome rows aligned.
  rows.erase(rows.begin() + 1, rows.end());
  result.outcome_rows.erase(result.outcome_rows.begin() + 1, result.outcome_rows.end());
  const auto sent = retry_after_unexpected_error(app->ports(), *session, rows, result,
                                                 DeployMode::BEST_EFFORT, recorded(), probe);
  retry_rows_alone(app->ports(), *session, rows, result, DeployMode::BEST_EFFORT, sent, probe);
  // The one row sent together already went alone, so no second send follows.
  EXPECT_EQ(sent, 1U);
  EXPECT_EQ(deployer.calls->size(), 1U);
}

TEST_F(UnexpectedErrorRetry, CancellationStopsTheOneByOneRetries) {
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  // Cancelled before the first alone send: nothing is sent, and A's message gets neither a note
  // nor the hint.
  probe.cancelled = true;
  retry_rows_alone(app->ports(), *org_session(true), rows, result, DeployMode::BEST_EFFORT, 2,
                   probe);
  EXPECT_THAT(*deployer.calls, IsEmpty());
  EXPECT_EQ(result.outcome_rows[0].message, kUnexpected);
}

} // namespace
} // namespace quillmark::deploy_run
