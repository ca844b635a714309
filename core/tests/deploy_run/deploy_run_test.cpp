// The deploy run as a whole: its refusals, what reaches the package step, the result and its
// summary, and the clean-up that follows every run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_ports/port_catalogue.h"
#include "deploy_run/deploy_run.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;
using domain::FlsMode;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;

// Builds an Apex class row that defaults to UPDATE, so that tests need to name only rows that
// differ.
ComparisonRow apex(std::string name, ChangeKind change = ChangeKind::UPDATE) {
  return testing::row(MetadataType::ApexClass, std::move(name), change);
}

// The message a cleanup answer returns when removing the workspace fails. Tests compare it both as
// a whole error and as a single message.
const app_ports::WorkflowError kCleanupFailure = app_ports::new_workflow_error(
    app_ports::WorkflowErrorKind::Operation, "The workspace could not be removed.");

// Records the container selection the permission synchronizer receives. The outer optional stays
// empty until the synchronizer is called, so the tests can tell "never called" apart from "called
// with no selection".
struct RunHarness {
  testing::RecordingPorts recording;
  std::optional<ContainerSelection> transferred_containers;

  app_ports::AppPorts app_ports() {
    app_ports::AppPorts ports = recording.ports();
    ports.permission_synchronizer =
        [this](const domain::Endpoint&, const domain::Endpoint&, const domain::FlsSelection&,
               FlsMode, const ContainerSelection& containers, const concurrency::CancellationProbe&)
        -> std::expected<std::vector<domain::PermissionTransferRow>, app_ports::WorkflowError> {
      // Each call overwrites the stored selection, so a test that runs twice must reset it in
      // between to observe the second run.
      transferred_containers = containers;
      return std::vector<domain::PermissionTransferRow>{};
    };
    return ports;
  }
};

// Unchosen is in the session but not in the selection, so only Foo and Bar reach the package. The
// summary has one line per outcome, and cleanup runs exactly once.
TEST(DeployRun, DeploysTheChosenRowsAndSummarisesThem) {
  RunHarness harness;
  testing::SessionFixture fixture(
      testing::org_contents({apex("Foo"), apex("Bar", ChangeKind::ADD), apex("Unchosen")}));
  const testing::SettableProbe probe;
  const auto result =
      run_deployment(harness.app_ports(), *fixture.session,
                     {{{MetadataType::ApexClass, "Foo"}, {MetadataType::ApexClass, "Bar"}},
                      FlsMode::NONE,
                      std::nullopt,
                      DeployMode::BEST_EFFORT,
                      std::nullopt},
                     probe);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  ASSERT_EQ(harness.recording.package_calls.size(), 1U);
  EXPECT_EQ(harness.recording.package_calls.front().keys,
            (std::vector<ComponentKey>{{MetadataType::ApexClass, "Foo"},
                                       {MetadataType::ApexClass, "Bar"}}));
  EXPECT_EQ(result->summary,
            "Apex Class Foo [SUCCEEDED]: Deployed.\nApex Class Bar [SUCCEEDED]: Deployed.");
  EXPECT_FALSE(result->cleanup_failure);
  EXPECT_EQ(*fixture.cleanup_calls, 1);
}

// When cleanup fails after a successful deploy, the deploy's outcome rows are still returned. The
// cleanup error sits in cleanup_failure.
TEST(DeployRun, AFailingCleanUpIsReportedBesideTheResultNotInsteadOfIt) {
  RunHarness harness;
  testing::SessionFixture fixture(testing::org_contents({apex("Foo")}));
  *fixture.cleanup_answers = {kCleanupFailure};
  const testing::SettableProbe probe;
  const auto result = run_deployment(harness.app_ports(), *fixture.session,
                                     {{{MetadataType::ApexClass, "Foo"}},
                                      FlsMode::NONE,
                                      std::nullopt,
                                      DeployMode::BEST_EFFORT,
                                      std::nullopt},
                                     probe);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome_rows.size(), 1U);
  EXPECT_EQ(result->cleanup_failure, kCleanupFailure);
}

// A records row cannot take part in a roll-back mode. The Validation refusal lists its own message
// first and the cleanup failure after it, and no package is deployed.
TEST(DeployRun, RefusalsCarryTheCleanUpFailureAfterTheirOwnMessage) {
  RunHarness harness;
  ComparisonRow bundle = testing::row(MetadataType::ProductBundle, "Bundle", ChangeKind::ADD);
  bundle.scope = domain::DeployScope::RECORDS;
  testing::SessionFixture fixture(testing::org_contents({apex("Foo"), bundle}));
  *fixture.cleanup_answers = {kCleanupFailure};
  const testing::SettableProbe probe;
  const auto refused = run_deployment(
      harness.app_ports(), *fixture.session,
      {{bundle.key()}, FlsMode::NONE, std::nullopt, DeployMode::VALIDATE_ONLY, std::nullopt},
      probe);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, app_ports::WorkflowErrorKind::Validation);
  EXPECT_EQ(refused.error().messages,
            (std::vector<std::string>{"Records cannot roll back and deploy in Best Effort only.",
                                      "The workspace could not be removed."}));
  EXPECT_TRUE(harness.recording.package_calls.empty());
}

// No bundle record transferrer is available here, so the records row fails with that port's
// unavailable message. It is listed ahead of the package rows, and only Foo is packaged.
TEST(DeployRun, RecordRowsThisBuildCannotCarryFailInFrontOfThePackageRows) {
  RunHarness harness;
  ComparisonRow bundle = testing::row(MetadataType::ProductBundle, "Bundle", ChangeKind::ADD);
  bundle.scope = domain::DeployScope::RECORDS;
  testing::SessionFixture fixture(testing::org_contents({apex("Foo"), bundle}));
  const testing::SettableProbe probe;
  const auto result = run_deployment(harness.app_ports(), *fixture.session,
                                     {{bundle.key(), {MetadataType::ApexClass, "Foo"}},
                                      FlsMode::NONE,
                                      std::nullopt,
                                      DeployMode::BEST_EFFORT,
                                      std::nullopt},
                                     probe);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->outcome_rows.size(), 2U);
  EXPECT_EQ(result->outcome_rows[0].name, "Bundle");
  EXPECT_EQ(result->outcome_rows[0].status, DeployOutcomeStatus::FAILED);
  const app_ports::WorkflowError unavailable =
      app_ports::unavailable_port_error(app_ports::PortId::BundleRecordTransferrer);
  EXPECT_EQ(result->outcome_rows[0].message, unavailable.messages.at(0));
  EXPECT_EQ(harness.recording.package_calls.front().keys,
            (std::vector<ComponentKey>{{MetadataType::ApexClass, "Foo"}}));
}

// Sales is deployed as a component, so it is taken out of the transfer selection. The synchronizer
// gets a selection that is present but empty. Passing no selection at all must still reach it as
// absent.
TEST(DeployRun, ContainersDeployedAsComponentsLeaveTheTransferSelectionEmptyNotAbsent) {
  RunHarness harness;
  const auto permission_set = testing::type_named("PermissionSet");
  testing::SessionFixture fixture(testing::org_contents(
      {apex("Foo"), apex("Same", ChangeKind::NO_CHANGE),
       testing::row(permission_set, "Sales", ChangeKind::UPDATE, "<PermissionSet/>")}));
  const testing::SettableProbe probe;
  const comparison::RowSelection selection = {{MetadataType::ApexClass, "Foo"},
                                              {MetadataType::ApexClass, "Same"},
                                              {permission_set, "Sales"}};
  const auto result =
      run_deployment(harness.app_ports(), *fixture.session,
                     {selection, FlsMode::ADDITIVE,
                      std::set<documents::PermissionComponentKey>{
                          {domain::PermissionContainerKind::PermissionSet, "Sales"}},
                      DeployMode::BEST_EFFORT, std::nullopt},
                     probe);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  ASSERT_TRUE(harness.transferred_containers);
  ASSERT_TRUE(*harness.transferred_containers);
  EXPECT_TRUE((*harness.transferred_containers)->empty());

  // Clearing this ensures the assertions that follow see only what the second run passed.
  harness.transferred_containers.reset();
  const auto absent = run_deployment(
      harness.app_ports(), *fixture.session,
      {selection, FlsMode::ADDITIVE, std::nullopt, DeployMode::BEST_EFFORT, std::nullopt}, probe);
  ASSERT_TRUE(absent);
  ASSERT_TRUE(harness.transferred_containers);
  EXPECT_FALSE(*harness.transferred_containers);
}

} // namespace
} // namespace quillmark::deploy_run
