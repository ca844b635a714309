// The quick deploy run: rows of a quick deploy answer, the roll-back rule, unknown component
// types, and the result it reports.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/quick_deploy_run.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;
using packaging::QuickDeployComponent;

// Checks quick_deploy, which starts a quick deploy of an already validated deployment through the
// quick_deployer port. It turns the components that port reports into outcome rows and a text
// summary. QuickPorts fills that port with one that records the job id and target and answers a
// set outcome. It also adds a sanitizer that masks one token, so the tests can see which messages
// pass through it. The tests cover the row mapping, the roll-back rule when the whole deployment
// failed, and the early stops on cancellation or a missing port.
struct QuickPorts {
  std::vector<std::string> calls;
  packaging::QuickDeployOutcome outcome;

  app_ports::AppPorts app_ports() {
    app_ports::AppPorts ports = app_ports::unfilled_app_ports();
    ports.quick_deployer = [this](std::string_view job, std::string_view alias,
                                  const concurrency::CancellationProbe&)
        -> std::expected<packaging::QuickDeployOutcome, app_ports::WorkflowError> {
      // Each call is recorded as "job alias". The expected call shows that the second part is the
      // validated deployment's username.
      calls.push_back(std::string(job) + " " + std::string(alias));
      return outcome;
    };
    ports.text_sanitizer = [](std::string_view text) {
      std::string cleaned(text);
      // Only the first occurrence is masked. The 9 is the length of "token=abc".
      if (const auto at = cleaned.find("token=abc"); at != std::string::npos) {
        cleaned.replace(at, 9, "token=***");
      }
      return cleaned;
    };
    return ports;
  }
};

// The job id, then the username the quick deploy targets.
const packaging::ValidatedDeployment kValidated{"0Af000000000001", "target@example.com", 2};

TEST(QuickDeployRun, ReportsEachComponentAndNeverOffersAnotherQuickDeploy) {
  QuickPorts ports;
  // Each component gives type, name, message and two flags. The final value is the deployment's
  // overall result, here true.
  ports.outcome = {{{"ApexClass", "Foo", "", true, true},
                    {"CustomField", "Account.A__c", "Bad token=abc", false, false},
                    {"(unspecified component type)", "Mystery", "Odd", false, false}},
                   true};
  const testing::SettableProbe probe;
  const auto result = quick_deploy(ports.app_ports(), kValidated, probe);
  ASSERT_TRUE(result);
  EXPECT_EQ(ports.calls, std::vector<std::string>{"0Af000000000001 target@example.com"});
  // The unspecified-type component gives no outcome row but still appears in the summary. Messages
  // reach both only after sanitizing.
  EXPECT_EQ(result->outcome_rows, (std::vector<packaging::DeployOutcomeRow>{
                                      {"Foo", MetadataType::ApexClass, "", domain::ChangeKind::ADD,
                                       DeployOutcomeStatus::SUCCEEDED},
                                      {"Account.A__c", MetadataType::CustomField, "Bad token=***",
                                       domain::ChangeKind::UPDATE, DeployOutcomeStatus::FAILED}}));
  // The summary has one line per reported component, joined by newlines with none after the last.
  // Types show by their display names.
  EXPECT_EQ(result->summary, "Apex Class Foo [SUCCEEDED]: \n"
                             "Custom Field Account.A__c [FAILED]: Bad token=***\n"
                             "(unspecified component type) Mystery [FAILED]: Odd");
  EXPECT_TRUE(result->extra_lines.empty());
  // No validated deployment comes back, so no further quick deploy is offered.
  EXPECT_FALSE(result->validated_deployment);
  EXPECT_FALSE(result->deployed_component_count);
  EXPECT_TRUE(result->quick_deploy_performed);
  EXPECT_TRUE(result->package_evaluated);
  // A quick deploy is always reported as all-or-nothing.
  EXPECT_EQ(result->deploy_mode, domain::DeployMode::ALL_OR_NOTHING);
}

TEST(QuickDeployRun, AFailedDeploymentTurnsReportedSuccessesIntoRolledBackFailures) {
  QuickPorts ports;
  ports.outcome = {{{"ApexClass", "Foo", "", true, false},
                    {"ApexClass", "Bar", "", true, true},
                    {"ApexClass", "Baz", "Compile error", false, false}},
                   false};
  const testing::SettableProbe probe;
  const auto result = quick_deploy(ports.app_ports(), kValidated, probe);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->outcome_rows.size(), 3U);
  // Because the deployment as a whole failed, both reported successes become failures carrying the
  // rolled-back text.
  for (int index : {0, 1}) {
    EXPECT_EQ(result->outcome_rows[index].status, DeployOutcomeStatus::FAILED);
    EXPECT_EQ(result->outcome_rows[index].message, kQuickDeployRolledBackText);
  }
  // A component that really failed keeps its own message.
  EXPECT_EQ(result->outcome_rows[2].message, "Compile error");
}

TEST(QuickDeployRun, CancelledBeforeItStartsRunsNothingAndPortFailuresPassUnchanged) {
  QuickPorts ports;
  testing::SettableProbe probe;
  probe.cancelled = true;
  // Cancellation is checked before the port is called, so the recorded call list stays empty.
  EXPECT_EQ(quick_deploy(ports.app_ports(), kValidated, probe),
            std::unexpected(app_ports::cancelled_error()));
  EXPECT_TRUE(ports.calls.empty());

  const app_ports::AppPorts unfilled = app_ports::unfilled_app_ports();
  probe.cancelled = false;
  // With no quick deployer port filled in, that port's error comes back with its message
  // unchanged.
  const auto refused = quick_deploy(unfilled, kValidated, probe);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().messages,
            std::vector<std::string>{"Quick Deploy is not available in this configuration."});
}

} // namespace
} // namespace quillmark::deploy_run
