// The permission batch deployer over a deploy gateway: what the gateway is asked to deploy, what
// its answers become, and the project that is gone once a batch is over.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "../packaging/deployment_test_support.h"
#include "../packaging/package_test_support.h"
#include "permission_sync/cli_permission_batch_deployer.h"

namespace quillmark::permission_sync {
namespace {

namespace fs = std::filesystem;
using packaging::testing::permission_set_key;
using packaging::testing::profile_key;
using packaging::testing_support::FakeDeployGateway;

// One line per outcome, so that a table can state the whole answer.
std::string describe(const PermissionBatchOutcome& outcome) {
  // Renders a failure list as bracketed "type name: message" groups appended after the headline,
  // so an empty list adds nothing. For example, the single failure {PermissionSet, Ops, Unknown
  // field Invoice__c.Amount__c} becomes " [PermissionSet Ops: Unknown field
  // Invoice__c.Amount__c]".
  const auto failures = [](const std::vector<DeployComponentFailure>& list) {
    std::string text;
    for (const DeployComponentFailure& failure : list) {
      text +=
          " [" + failure.component_type + " " + failure.full_name + ": " + failure.message + "]";
    }
    return text;
  };
  // std::visit together with if constexpr picks the branch for the outcome's alternative at
  // compile time. The last else takes every alternative not named above it, and the table below
  // reaches it only through a plain failed deploy error.
  return std::visit(
      [&](const auto& value) -> std::string {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, PermissionBatchOutcome::Succeeded>) {
          // The flag picks the " tests" or " no-tests" suffix, so one string checks both the reply
          // text and the flag carried over from the reply.
          return "succeeded " + value.text + (value.flag ? " tests" : " no-tests");
        } else if constexpr (std::is_same_v<Value, PermissionBatchOutcome::ComponentFailures>) {
          return "components: " + value.message + failures(value.failures);
        } else if constexpr (std::is_same_v<Value, PermissionBatchOutcome::Rejected>) {
          return "rejected: " + value.message + failures(value.failures);
        } else {
          return "failed: " + value.message;
        }
      },
      outcome.value);
}

// Each row pairs one gateway answer with the one-line description expected after
// permission_batch_outcome maps it. The rows cover a successful reply and three error kinds, so a
// change in any mapping shows up as a single string difference.
TEST(PermissionBatchOutcome, EveryDeployAnswerKeepsWhatTheHalvingRetriesRead) {
  struct Case {
    // Has the same shape as a gateway answer: a DeployReply on success or a DeployError otherwise.
    std::expected<packaging::DeployReply, packaging::DeployError> answer;
    std::string expected;
  };
  // The trailing boolean of the components-rejected row does not appear in the description, so
  // this table does not check whether it is carried over.
  const std::vector<Case> cases{
      {packaging::DeployReply{"0Af000000000001AAA", true}, "succeeded 0Af000000000001AAA tests"},
      {std::unexpected(packaging::DeployError{packaging::DeployError::ComponentsRejected{
           {{"PermissionSet", "Ops", "Unknown field Invoice__c.Amount__c"}},
           "Deploy failed.",
           true}}),
       "components: Deploy failed. [PermissionSet Ops: Unknown field Invoice__c.Amount__c]"},
      {std::unexpected(packaging::DeployError{packaging::DeployError::TargetRejected{
           "The org is locked.", {{"Profile", "Admin", "Locked"}}}}),
       "rejected: The org is locked. [Profile Admin: Locked]"},
      {std::unexpected(
           packaging::DeployError::failed("Salesforce metadata deployment was cancelled.")),
       "failed: Salesforce metadata deployment was cancelled."},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(describe(permission_batch_outcome(item.answer)), item.expected);
  }
}

class CliPermissionBatchDeployerTest : public ::testing::Test {
 protected:
  // Both the anchor and the workspace parent sit inside the per-test temporary directory, so
  // anything the deployer leaves behind goes away with anchor_.
  retrieval::WorkspaceLocation location() const {
    return {anchor_.path(), anchor_.path() / "tideloom"};
  }

  // The workspaces still present.
  std::vector<fs::path> workspaces() const {
    // Returns an empty list when the parent directory is absent, because
    // std::filesystem::directory_iterator throws on a path that does not exist.
    std::vector<fs::path> found;
    if (fs::exists(anchor_.path() / "tideloom")) {
      for (const auto& entry : fs::directory_iterator(anchor_.path() / "tideloom")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // A fresh temporary directory for each test; location() and workspaces() both derive their paths
  // from it.
  domain::testing_support::TempDir anchor_;
  // Passed to every deploy call and never cancelled in these tests.
  cli::testing::FlagProbe probe_;
};

TEST_F(CliPermissionBatchDeployerTest, WritesTheBatchAsOneProjectDeploysItAndRemovesIt) {
  // The gateway is primed with a components-rejected error, so the cleanup checks below run on the
  // failing path rather than after a success.
  const auto gateway = std::make_shared<FakeDeployGateway>(
      std::unexpected(packaging::DeployError{packaging::DeployError::ComponentsRejected{
          {{"Profile", "Admin", "In field: Invoice__c.Amount__c - no CustomField named Amount__c"}},
          "In field: Invoice__c.Amount__c - no CustomField named Amount__c",
          false}}));
  // "65.0" is an API version the workspace accepts, unlike the "sixty-five" used in the next test.
  const auto deployer = new_permission_batch_deployer(gateway, location(), "65.0");

  // The profile is listed first here, yet the expected request below puts the permission set
  // first, so the deployer orders components before it builds the request.
  const PermissionBatchOutcome outcome = deployer->deploy_permission_batch(
      {{profile_key("Admin"), "<Profile>admin</Profile>\n"},
       {permission_set_key("Ops"), "<PermissionSet>ops</PermissionSet>\n"}},
      "tgt", probe_);

  EXPECT_EQ(describe(outcome),
            "components: In field: Invoice__c.Amount__c - no CustomField named Amount__c [Profile "
            "Admin: In field: Invoice__c.Amount__c - no CustomField named Amount__c]");
  // Both components travel in a single gateway call.
  EXPECT_EQ(gateway->calls, 1);
  EXPECT_EQ(gateway->last_alias, "tgt");
  EXPECT_EQ(gateway->last_request,
            (packaging::DeployRequest{{"PermissionSet", "Ops"}, {"Profile", "Admin"}}));
  // Each file is keyed by its path relative to the project,
  // main/default/<folder>/<name>.<suffix>-meta.xml, and its content reaches the gateway byte for
  // byte.
  EXPECT_EQ(gateway->files,
            (std::map<std::string, std::string>{
                {"main/default/permissionsets/Ops.permissionset-meta.xml",
                 "<PermissionSet>ops</PermissionSet>\n"},
                {"main/default/profiles/Admin.profile-meta.xml", "<Profile>admin</Profile>\n"}}));
  // The shared parent survives the batch and only the workspace inside it is removed; last_project
  // no longer existing shows the directory handed to the gateway was deleted after the call.
  EXPECT_TRUE(fs::exists(location().plugin_temp_parent));
  EXPECT_TRUE(workspaces().empty());
  EXPECT_FALSE(fs::exists(gateway->last_project));
}

TEST_F(CliPermissionBatchDeployerTest,
       AWorkspaceThatCannotBeMadeIsReportedByItsKindAndNothingRuns) {
  const auto gateway = std::make_shared<FakeDeployGateway>(packaging::DeployReply{});
  // "sixty-five" is not a valid API version, so creating the workspace fails before anything is
  // written or deployed.
  const auto deployer = new_permission_batch_deployer(gateway, location(), "sixty-five");

  const PermissionBatchOutcome outcome = deployer->deploy_permission_batch(
      {{permission_set_key("Ops"), "<PermissionSet/>"}}, "tgt", probe_);

  // The message keeps the failure's kind name, InvalidApiVersion, after the generic sentence.
  EXPECT_EQ(describe(outcome),
            "failed: Temporary permission deployment workspace could not be created. "
            "InvalidApiVersion");
  // No gateway call is made, and no half-made workspace is left in the parent.
  EXPECT_EQ(gateway->calls, 0);
  EXPECT_TRUE(workspaces().empty());
}

} // namespace
} // namespace quillmark::permission_sync
