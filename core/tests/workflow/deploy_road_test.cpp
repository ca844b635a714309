// The deploy road of the workflow: the deploy request and its refusals, the Apex test and
// container screens, the deployment and its results, failures with clean-up, and quick deploy.
#include <stdexcept>

#include <gtest/gtest.h>

#include "metadata_types/type_catalogue.h"
#include "workflow/deploy_outcome_summary.h"
#include "workflow/deploy_rules.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using domain::ChangeKind;
using domain::DeployScope;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using testing::Harness;

// Each key steers a different path. The Apex class leads to the test screen. Tier is a plain
// changed field. Label is PERMISSIONS_ONLY, Old is NO_CHANGE and Blocked is not deployable.
// Bundle, model and data record all carry RECORDS scope.
const ComponentKey kInvoiceClass{MetadataType::ApexClass, "Invoice"};
const ComponentKey kTierField{MetadataType::CustomField, "Account.Tier__c"};
const ComponentKey kLabelField{MetadataType::CustomField, "Account.Label__c"};
const ComponentKey kUnchangedField{MetadataType::CustomField, "Account.Old__c"};
const ComponentKey kBlockedField{MetadataType::CustomField, "Account.Blocked__c"};
const ComponentKey kBundle{MetadataType::ProductBundle, "Starter"};
const ComponentKey kModel{MetadataType::ConstraintModel, "Bike_Rules"};
const ComponentKey kDataRecord{MetadataType::data_record(0), "Gold"};

// Builds a row with only its key in the snapshot. By default the row is deployable with FULL
// scope.
domain::ComparisonRow deploy_row(ComponentKey key, ChangeKind change, bool deployable = true,
                                 DeployScope scope = DeployScope::FULL) {
  return domain::ComparisonRow{.snapshot = {.key = std::move(key)},
                               .deployable = deployable,
                               .change = change,
                               .scope = scope};
}

// Eight rows. The session is built from them, and the test screen is expected to carry all eight.
std::vector<domain::ComparisonRow> road_rows() {
  return {deploy_row(kInvoiceClass, ChangeKind::ADD),
          deploy_row(kTierField, ChangeKind::UPDATE),
          deploy_row(kLabelField, ChangeKind::UPDATE, true, DeployScope::PERMISSIONS_ONLY),
          deploy_row(kUnchangedField, ChangeKind::NO_CHANGE),
          deploy_row(kBlockedField, ChangeKind::ADD, false),
          deploy_row(kBundle, ChangeKind::ADD, true, DeployScope::RECORDS),
          deploy_row(kModel, ChangeKind::UPDATE, true, DeployScope::RECORDS),
          deploy_row(kDataRecord, ChangeKind::ADD, true, DeployScope::RECORDS)};
}

// A successful run result. Its summary text is what the Results screen is expected to show, and it
// has one SUCCEEDED row for the Tier field.
deploy_run::DeployRunResult deployed_result(std::string details = "Deployed.") {
  deploy_run::DeployRunResult result;
  result.summary = std::move(details);
  result.outcome_rows.push_back(
      packaging::DeployOutcomeRow{"Account.Tier__c", MetadataType::CustomField, "",
                                  ChangeKind::UPDATE, packaging::DeployOutcomeStatus::SUCCEEDED});
  return result;
}

// What one run of the deploy run was asked.
struct DeployCall {
  ComponentKeySet selected;
  FlsMode fls_mode{};
  std::optional<std::set<documents::PermissionComponentKey>> containers;
  DeployMode deploy_mode{};
  std::optional<std::vector<std::string>> tests;
};

// On the review of a comparison of Dev into the org Prod with the rows above.
struct DeployPath : Harness {
  // Builds session 7 toward Prod from road_rows. The clean-up appends "cleanup" and fails with
  // "Disk busy" on its first cleanup_failures calls. failures is shared, so the count carries
  // across calls of the stored lambda. log copies the shared pointer, so the lambda does not
  // capture this.
  explicit DeployPath(
      comparison::TargetOrgClass target_class = comparison::TargetOrgClass::NonProduction,
      int cleanup_failures = 0) {
    auto failures = std::make_shared<int>(cleanup_failures);
    auto log = cleanup_log;
    domain::AuthorizedOrg target;
    target.alias = "Prod";
    target.username = "prod@example.com";
    session = std::make_shared<comparison::ComparisonSession>(
        comparison::ComparisonContents{.session_number = 7,
                                       .target_side = target,
                                       .target_username = "prod@example.com",
                                       .rows = road_rows(),
                                       .target_org_class = target_class},
        comparison::WorkspaceRelease{nullptr,
                                     [log, failures]() -> std::optional<app_ports::WorkflowError> {
                                       log->push_back("cleanup");
                                       if (*failures > 0) {
                                         --*failures;
                                         return app_ports::new_workflow_error(
                                             app_ports::WorkflowErrorKind::Operation, "Disk busy");
                                       }
                                       return std::nullopt;
                                     }});
    // Makes the session active and publishes its review. begin_deploy needs both (see
    // OffTheReviewOrWhileBusyNothingDeploys).
    engine->with_locked_state([this](EngineState& s) {
      s.active_comparison = session;
      ReviewingState review;
      review.session = session;
      review.rows = session->snapshot_rows();
      s.published = std::make_shared<const WorkflowState>(WorkflowState{std::move(review)});
    });
    // Records every deploy request and echoes the requested mode back in the result.
    app->on_run_deployment =
        [this](std::shared_ptr<comparison::ComparisonSession>, const ComponentKeySet& selected,
               FlsMode fls_mode,
               const std::optional<std::set<documents::PermissionComponentKey>>& containers,
               DeployMode deploy_mode, const std::optional<std::vector<std::string>>& tests,
               const concurrency::CancellationProbe&) -> testing::ScriptedApp::Deployed {
      deploys.push_back({selected, fls_mode, containers, deploy_mode, tests});
      deploy_run::DeployRunResult result = deployed_result();
      result.deploy_mode = deploy_mode;
      return result;
    };
    // Two candidates: InvoiceTest from the session, flagged preselected, and OrgTest from the
    // target, not flagged.
    app->on_list_apex_tests = [](const comparison::ComparisonSession&, const ComponentKeySet&,
                                 const concurrency::CancellationProbe&) {
      return testing::ScriptedApp::Tests{std::vector<app_ports::TestCandidate>{
          {"InvoiceTest", app_ports::TestCandidateOrigin::SESSION, true},
          {"OrgTest", app_ports::TestCandidateOrigin::TARGET, false}}};
    };
    // The target offers one container, the permission set Sales.
    app->on_match_fls = [](const comparison::ComparisonSession&, const ComponentKeySet&,
                           const concurrency::CancellationProbe&) {
      app_ports::FlsContainerOption sales;
      sales.api_name = "Sales";
      sales.label = "Sales";
      return testing::ScriptedApp::Containers{std::vector<app_ports::FlsContainerOption>{sales}};
    };
  }

  // std::get throws std::bad_variant_access when another screen is published, so call this only
  // after checking kind().
  template <typename Screen>
  const Screen& screen() {
    return std::get<Screen>(state()->content);
  }
  // Copies pending_deployment under the engine lock.
  std::optional<PendingDeployment> pending() {
    return engine->with_locked_state([](EngineState& s) { return s.pending_deployment; });
  }
  std::shared_ptr<comparison::ComparisonSession> active() {
    return engine->with_locked_state([](EngineState& s) { return s.active_comparison; });
  }

  // Shared with the clean-up lambda, which outlives nothing here but appends through its own copy
  // of this pointer.
  std::shared_ptr<std::vector<std::string>> cleanup_log =
      std::make_shared<std::vector<std::string>>();
  std::shared_ptr<comparison::ComparisonSession> session;
  std::vector<DeployCall> deploys;
};

// Each refusal returns no id and starts no operation. "Nothing deployable" stays on the review
// with a notice. The production and data record cases end on the error screen with an empty
// details field.
TEST(WorkflowDeployRequest, RefusalsAndTheirScreens) {
  struct Case {
    const char* label;
    ComponentKeySet selected;
    FlsMode fls_mode;
    DeployMode deploy_mode;
    comparison::TargetOrgClass target_class;
    StateKind screen;
    std::optional<std::string> text; // the error's message or the review's notice
  };
  // In the first case, Unchanged and Label need FlsMode other than NONE to carry anything, and
  // Blocked is not deployable.
  const std::vector<Case> cases = {
      {"nothing deployable among unchanged, blocked and permissions-only rows",
       {kUnchangedField, kBlockedField, kLabelField},
       FlsMode::NONE,
       DeployMode::BEST_EFFORT,
       comparison::TargetOrgClass::NonProduction,
       StateKind::Reviewing,
       "Select at least one deployable component."},
      {"Best Effort against production without the allowance",
       {kTierField},
       FlsMode::NONE,
       DeployMode::BEST_EFFORT,
       comparison::TargetOrgClass::Production,
       StateKind::Error,
       "Best effort is not available against a production org. Use Validate or Deploy instead."},
      {"data record rows are refused up front",
       {kTierField, kDataRecord},
       FlsMode::NONE,
       DeployMode::BEST_EFFORT,
       comparison::TargetOrgClass::NonProduction,
       StateKind::Error,
       std::string(kRevenueCloudDeployText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeployPath h(c.target_class);
    // Captured before the request, so an unchanged generation afterwards proves that no operation
    // began.
    const OperationId generation = h.generation();
    EXPECT_FALSE(h.engine->begin_deploy(c.selected, c.fls_mode, c.deploy_mode));
    h.drain();
    EXPECT_EQ(h.generation(), generation) << "no operation began";
    ASSERT_EQ(h.kind(), c.screen);
    if (c.screen == StateKind::Reviewing) {
      EXPECT_EQ(h.screen<ReviewingState>().error_message, c.text);
      EXPECT_EQ(h.screen<ReviewingState>().session, h.session);
    } else {
      EXPECT_EQ(h.error().message, c.text);
      EXPECT_FALSE(h.error().details);
    }
    EXPECT_TRUE(h.deploys.empty());
  }
}

// The constraint model has RECORDS scope like the data record, yet it is not refused, and both
// keys reach the deploy run unchanged.
TEST(WorkflowDeployRequest, AConstraintModelIsNotRefusedAndReachesTheDeployRun) {
  DeployPath h;
  ASSERT_TRUE(h.engine->begin_deploy({kTierField, kModel}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.deploys.size(), 1U);
  EXPECT_EQ(h.deploys[0].selected, (ComponentKeySet{kTierField, kModel}));
}

// While another operation runs, the published state pointer stays identical. Once idle but with no
// active comparison, the request ends on the error screen.
TEST(WorkflowDeployRequest, OffTheReviewOrWhileBusyNothingDeploys) {
  DeployPath h;
  h.engine->with_locked_state(
      [](EngineState& s) { s.current_operation = OperationKind::LoadComponents; });
  const auto before = h.state();
  EXPECT_FALSE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  EXPECT_EQ(h.state(), before) << "a running operation: nothing published";
  h.engine->with_locked_state([](EngineState& s) {
    s.current_operation = OperationKind::Idle;
    s.active_comparison.reset();
  });
  EXPECT_FALSE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "No comparison session is available for deployment.");
}

// Of the three keys only Tier can travel with FlsMode NONE, so the deploy narrows to it. With no
// Apex class and no access to move, both the test screen and the container screen are skipped.
TEST(WorkflowDeployRequest, AChangedFieldDeploysAtOnceAndEndsOnItsResults) {
  DeployPath h;
  const auto id = h.engine->begin_deploy({kTierField, kUnchangedField, kBlockedField},
                                         FlsMode::NONE, DeployMode::ALL_OR_NOTHING);
  ASSERT_TRUE(id);
  ASSERT_EQ(h.kind(), StateKind::Deploying);
  const DeployingState& deploying = h.screen<DeployingState>();
  EXPECT_EQ(deploying.selected, ComponentKeySet{kTierField}) << "undeployable keys dropped";
  EXPECT_EQ(deploying.deploy_mode, DeployMode::ALL_OR_NOTHING);
  ASSERT_TRUE(h.pending());
  EXPECT_EQ(h.pending()->selected, ComponentKeySet{kTierField});
  h.drain();
  ASSERT_EQ(h.deploys.size(), 1U);
  EXPECT_EQ(h.deploys[0].selected, ComponentKeySet{kTierField});
  EXPECT_FALSE(h.deploys[0].containers) << "the container screen was skipped";
  EXPECT_FALSE(h.deploys[0].tests);
  ASSERT_EQ(h.kind(), StateKind::Results);
  EXPECT_EQ(h.screen<ResultsState>().summary.summary, "Deployed.");
  // A successful report clears active_comparison, so the same review cannot be deployed twice.
  EXPECT_FALSE(h.active()) << "the review is over once its deployment reported";
  EXPECT_EQ(h.delivered_kinds().back(), StateKind::Results);
  // A second request finds no comparison to deploy.
  EXPECT_FALSE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  EXPECT_EQ(h.error().message, "No comparison session is available for deployment.");
}

// With ADDITIVE access, the NO_CHANGE row that the first refusal case dropped is kept, and it
// leads to the container screen.
TEST(WorkflowDeployRequest, AnUnchangedRowTravelsWhenItsAccessDoes) {
  DeployPath h;
  ASSERT_TRUE(
      h.engine->begin_deploy({kUnchangedField}, FlsMode::ADDITIVE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::SelectingFlsContainers);
  EXPECT_EQ(h.screen<SelectingFlsContainersState>().selected, ComponentKeySet{kUnchangedField});
}

TEST(WorkflowApexTests, TheTestScreenLeadsToADeploymentWithTheChosenTests) {
  // Production target with Best Effort and an Apex class selected.
  DeployPath h(comparison::TargetOrgClass::Production);
  // Best Effort toward production is only refused once the test screen confirms the mode.
  const auto id = h.engine->begin_deploy({kInvoiceClass}, FlsMode::NONE, DeployMode::BEST_EFFORT);
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::Reviewing) << "the review stays while the tests are listed";
  // After the drain the test screen lists both candidates. InvoiceTest keeps the facade's
  // preselection, and the screen carries all eight rows.
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::SelectingTests);
  const SelectingTestsState& tests = h.screen<SelectingTestsState>();
  ASSERT_EQ(tests.candidates.size(), 2U);
  EXPECT_TRUE(tests.candidates[0].preselected) << "the facade's flags stand without a scenario";
  EXPECT_EQ(tests.rows.size(), road_rows().size());

  // With no override, the mode stays Best Effort, so confirming the tests is refused toward
  // production.
  EXPECT_FALSE(h.engine->confirm_tests({"InvoiceTest"}, std::nullopt));
  EXPECT_EQ(h.error().message,
            "Best effort is not available against a production org. Use Validate or Deploy "
            "instead.");
}

// Test names must match exactly. A case-only difference, or one unknown name among known ones, is
// refused without publishing anything.
TEST(WorkflowApexTests, ConfirmationChecksEveryNameExactly) {
  DeployPath h;
  ASSERT_TRUE(h.engine->begin_deploy({kInvoiceClass}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::SelectingTests);
  const auto shown = h.state();
  EXPECT_FALSE(h.engine->confirm_tests({"invoicetest"}, std::nullopt));
  EXPECT_FALSE(h.engine->confirm_tests({"InvoiceTest", "Missing"}, std::nullopt));
  EXPECT_EQ(h.state(), shown) << "an unknown test is refused silently";

  // The mode given at confirmation replaces Best Effort. It shows on the pending deployment and
  // reaches the deploy run together with the chosen test.
  ASSERT_TRUE(h.engine->confirm_tests({"OrgTest"}, DeployMode::VALIDATE_ONLY));
  ASSERT_EQ(h.kind(), StateKind::Deploying);
  EXPECT_EQ(h.screen<DeployingState>().apex_tests, std::vector<std::string>{"OrgTest"});
  ASSERT_TRUE(h.pending());
  EXPECT_EQ(h.pending()->deploy_mode, DeployMode::VALIDATE_ONLY);
  h.drain();
  ASSERT_EQ(h.deploys.size(), 1U);
  EXPECT_EQ(h.deploys[0].tests, std::vector<std::string>{"OrgTest"});
  EXPECT_EQ(h.deploys[0].deploy_mode, DeployMode::VALIDATE_ONLY);
}

// An empty choice sends tests as nullopt rather than an empty list. A nullopt mode keeps
// ALL_OR_NOTHING.
TEST(WorkflowApexTests, AnEmptyListChoosesNoTestsAndKeepsTheMode) {
  DeployPath h;
  ASSERT_TRUE(h.engine->begin_deploy({kInvoiceClass}, FlsMode::NONE, DeployMode::ALL_OR_NOTHING));
  h.drain();
  ASSERT_TRUE(h.engine->confirm_tests({}, std::nullopt));
  h.drain();
  ASSERT_EQ(h.deploys.size(), 1U);
  EXPECT_FALSE(h.deploys[0].tests);
  EXPECT_EQ(h.deploys[0].deploy_mode, DeployMode::ALL_OR_NOTHING);
}

// A pending scenario with an empty test list overrides the facade's flag on InvoiceTest, and its
// VALIDATE_ONLY mode is handed to the test screen.
TEST(WorkflowApexTests, AScenarioDecidesThePreselection) {
  DeployPath h;
  h.engine->with_locked_state([](EngineState& s) {
    s.pending_scenario = PendingScenario{.deploy_mode = DeployMode::VALIDATE_ONLY,
                                         .apex_tests = std::vector<std::string>{}};
  });
  ASSERT_TRUE(h.engine->begin_deploy({kInvoiceClass}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  const SelectingTestsState& tests = h.screen<SelectingTestsState>();
  EXPECT_FALSE(tests.candidates[0].preselected) << "an empty scenario list chooses nothing";
  EXPECT_EQ(tests.scenario_deploy_mode, DeployMode::VALIDATE_ONLY);
}

// Selecting an Apex class and a field with ADDITIVE access goes through the test screen first,
// then the container screen.
TEST(WorkflowApexTests, TestsAndAccessLeadThroughBothScreens) {
  DeployPath h(comparison::TargetOrgClass::Production);
  ASSERT_TRUE(h.engine->begin_deploy({kInvoiceClass, kTierField}, FlsMode::ADDITIVE,
                                     DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::SelectingTests);
  // The container screen confirms the mode, so the test screen lets Best Effort pass.
  const auto id = h.engine->confirm_tests({"InvoiceTest"}, std::nullopt);
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::SelectingTests) << "no state while the containers are matched";
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::SelectingFlsContainers);
  EXPECT_EQ(h.screen<SelectingFlsContainersState>().apex_tests,
            std::vector<std::string>{"InvoiceTest"});
  // Confirming the containers with no mode override is where Best Effort toward production is
  // finally refused.
  EXPECT_FALSE(h.engine->confirm_fls_containers({}, std::nullopt));
  EXPECT_EQ(h.error().message,
            "Best effort is not available against a production org. Use Validate or Deploy "
            "instead.");
}

// FlsMode ALL with no scenario, so scenario_containers is empty.
TEST(WorkflowFlsContainers, TheChosenContainersTravelAsChosen) {
  DeployPath h;
  ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::ALL, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::SelectingFlsContainers);
  const SelectingFlsContainersState& screen = h.screen<SelectingFlsContainersState>();
  ASSERT_EQ(screen.containers.size(), 1U);
  EXPECT_FALSE(screen.scenario_containers);
  // The Profile "Not Offered" is not among the offered containers, yet it is still accepted and
  // sent to the run.
  const std::set<PermissionContainerRef> chosen = {
      {PermissionContainerKind::PermissionSet, "Sales"},
      {PermissionContainerKind::Profile, "Not Offered"}};
  ASSERT_TRUE(h.engine->confirm_fls_containers(chosen, DeployMode::VALIDATE_ONLY));
  h.drain();
  ASSERT_EQ(h.deploys.size(), 1U);
  // Each chosen ref reaches the run as a PermissionComponentKey, while the pending deployment
  // keeps the refs as given.
  const std::set<documents::PermissionComponentKey> expected = {
      documents::new_permission_component_key(PermissionContainerKind::PermissionSet, "Sales"),
      documents::new_permission_component_key(PermissionContainerKind::Profile, "Not Offered")};
  EXPECT_EQ(h.deploys[0].containers, expected);
  EXPECT_EQ(h.deploys[0].fls_mode, FlsMode::ALL);
  EXPECT_EQ(h.pending()->containers, chosen);
}

// Confirming no containers sends a present, empty set, unlike a skipped screen, which sends
// nullopt.
TEST(WorkflowFlsContainers, AnEmptyChoiceIsAPresentEmptySet) {
  DeployPath h;
  ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::ADDITIVE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_TRUE(h.engine->confirm_fls_containers({}, std::nullopt));
  h.drain();
  ASSERT_EQ(h.deploys.size(), 1U);
  ASSERT_TRUE(h.deploys[0].containers);
  EXPECT_TRUE(h.deploys[0].containers->empty());
}

// The client names the containers: a blank name (also U+3000 alone) ends the deploy on the error
// screen in words, before anything is deployed, and the comparison's files go with it.
TEST(WorkflowFlsContainers, ABlankContainerNameEndsTheDeployInWords) {
  // Runs once for an ASCII space and once for the ideographic space U+3000.
  for (const char* blank : {" ", "\u3000"}) {
    SCOPED_TRACE(blank);
    DeployPath h;
    ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::ADDITIVE, DeployMode::BEST_EFFORT));
    h.drain();
    ASSERT_TRUE(h.engine->confirm_fls_containers({{PermissionContainerKind::PermissionSet, "Sales"},
                                                  {PermissionContainerKind::Profile, blank}},
                                                 std::nullopt));
    h.drain();
    // No deploy call is made, and the comparison is cleaned up exactly once.
    EXPECT_TRUE(h.deploys.empty());
    ASSERT_EQ(h.kind(), StateKind::Error);
    EXPECT_EQ(h.error().details,
              "A permission set or profile has a blank name, so it cannot be read or transferred.");
    EXPECT_EQ(*h.cleanup_log, std::vector<std::string>{"cleanup"});
  }
}

// The scenario names three containers, but the target offers only the permission set Sales.
TEST(WorkflowFlsContainers, ScenarioContainersTheTargetLacksAreNamed) {
  DeployPath h;
  const std::set<PermissionContainerRef> named = {{PermissionContainerKind::PermissionSet, "Sales"},
                                                  {PermissionContainerKind::Profile, "Auditor"},
                                                  {PermissionContainerKind::Profile, "sales"}};
  h.engine->with_locked_state(
      [&](EngineState& s) { s.pending_scenario = PendingScenario{.containers = named}; });
  ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::ADDITIVE, DeployMode::BEST_EFFORT));
  h.drain();
  const SelectingFlsContainersState& screen = h.screen<SelectingFlsContainersState>();
  // Each unmatched Profile gets its own message, in the order shown. scenario_containers still
  // returns all three names.
  EXPECT_EQ(screen.scenario_containers, named) << "unmatched containers stay in the scenario";
  EXPECT_EQ(screen.scenario_unmatched_containers,
            (std::vector<std::string>{"Profile 'Auditor' from the scenario file was not found "
                                      "among the target's containers and was skipped.",
                                      "Profile 'sales' from the scenario file was not found among "
                                      "the target's containers and was skipped."}));
}

// Confirming containers or tests from the review screen, instead of their own screens, ends on the
// error screen with the no-session message.
TEST(WorkflowFlsContainers, OffItsScreenConfirmationShowsTheErrorScreen) {
  DeployPath h;
  EXPECT_FALSE(h.engine->confirm_fls_containers({}, std::nullopt));
  EXPECT_EQ(h.error().message, "No comparison session is available for deployment.");
  DeployPath tests;
  EXPECT_FALSE(tests.engine->confirm_tests({}, std::nullopt));
  EXPECT_EQ(tests.error().message, "No comparison session is available for deployment.");
}

// Every hook fails with the same error, and the selection decides which step is reached. Invoice
// reaches the test listing. Tier with ADDITIVE reaches container matching. Tier with NONE reaches
// the deploy run. When clean-up also fails once, its message is appended to the details after a
// newline.
TEST(WorkflowDeployFailures, AFailedStepTakesTheComparisonsFilesWithIt) {
  struct Case {
    const char* label;
    ComponentKeySet selected;
    FlsMode fls_mode;
    int cleanup_failures;
    std::string details;
  };
  const std::vector<Case> cases = {
      {"test listing", {kInvoiceClass}, FlsMode::NONE, 0, "Listing failed"},
      {"container matching", {kTierField}, FlsMode::ADDITIVE, 0, "Listing failed"},
      {"deploy run", {kTierField}, FlsMode::NONE, 0, "Listing failed"},
      {"deploy run whose clean-up fails too",
       {kTierField},
       FlsMode::NONE,
       1,
       "Listing failed\nDisk busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeployPath h(comparison::TargetOrgClass::NonProduction, c.cleanup_failures);
    const auto failure =
        app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "Listing failed");
    h.app->on_list_apex_tests = [&](const comparison::ComparisonSession&, const ComponentKeySet&,
                                    const concurrency::CancellationProbe&) {
      return testing::ScriptedApp::Tests{std::unexpected(failure)};
    };
    h.app->on_match_fls = [&](const comparison::ComparisonSession&, const ComponentKeySet&,
                              const concurrency::CancellationProbe&) {
      return testing::ScriptedApp::Containers{std::unexpected(failure)};
    };
    h.app->on_run_deployment =
        [&](std::shared_ptr<comparison::ComparisonSession>, const ComponentKeySet&, FlsMode,
            const std::optional<std::set<documents::PermissionComponentKey>>&, DeployMode,
            const std::optional<std::vector<std::string>>&,
            const concurrency::CancellationProbe&) -> testing::ScriptedApp::Deployed {
      return std::unexpected(failure);
    };
    ASSERT_TRUE(h.engine->begin_deploy(c.selected, c.fls_mode, DeployMode::BEST_EFFORT));
    h.drain();
    // Every case ends on the generic message, cleans up exactly once and clears the active
    // comparison.
    ASSERT_EQ(h.kind(), StateKind::Error);
    EXPECT_EQ(h.error().message, "Salesforce operation failed.");
    EXPECT_EQ(h.error().details, c.details);
    EXPECT_EQ(*h.cleanup_log, std::vector<std::string>{"cleanup"});
    EXPECT_FALSE(h.active());
  }
}

// A listing step whose work throws takes the road of a failed one: superseded meanwhile, it
// leaves the comparison on show and its files to the operation that took over.
TEST(WorkflowDeployFailures, AThrowingListingStepIsCheckedForStaleness) {
  struct Case {
    const char* label;
    ComponentKeySet selected;
    FlsMode fls_mode;
    bool superseded;
  };
  const std::vector<Case> cases = {
      {"test listing", {kInvoiceClass}, FlsMode::NONE, false},
      {"test listing superseded", {kInvoiceClass}, FlsMode::NONE, true},
      {"container matching", {kTierField}, FlsMode::ADDITIVE, false},
      {"container matching superseded", {kTierField}, FlsMode::ADDITIVE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeployPath h;
    // Raises the generation under the lock, as a newer operation would, just before the hook
    // throws.
    const auto supersede = [&h, superseded = c.superseded] {
      if (superseded) {
        h.engine->with_locked_state([](EngineState& s) { ++s.generation; });
      }
    };
    h.app->on_list_apex_tests =
        [&](const comparison::ComparisonSession&, const ComponentKeySet&,
            const concurrency::CancellationProbe&) -> testing::ScriptedApp::Tests {
      supersede();
      throw std::runtime_error("Listing broke");
    };
    h.app->on_match_fls =
        [&](const comparison::ComparisonSession&, const ComponentKeySet&,
            const concurrency::CancellationProbe&) -> testing::ScriptedApp::Containers {
      supersede();
      throw std::runtime_error("Listing broke");
    };
    ASSERT_TRUE(h.engine->begin_deploy(c.selected, c.fls_mode, DeployMode::BEST_EFFORT));
    h.drain();
    // When superseded, the review stays on show with its session active and nothing cleaned.
    // Otherwise the exception text becomes the error details, and clean-up runs once.
    if (c.superseded) {
      EXPECT_EQ(h.kind(), StateKind::Reviewing);
      EXPECT_TRUE(h.cleanup_log->empty()) << "the comparison on show keeps its files";
      EXPECT_EQ(h.active(), h.session);
    } else {
      ASSERT_EQ(h.kind(), StateKind::Error);
      EXPECT_EQ(h.error().details, "Listing broke");
      EXPECT_EQ(*h.cleanup_log, std::vector<std::string>{"cleanup"});
      EXPECT_FALSE(h.active());
    }
  }
}

// The background executor refuses the work, which ends on the error screen and still cleans up the
// comparison.
TEST(WorkflowDeployFailures, ARefusedDeploymentIsNamedAndCleaned) {
  DeployPath h;
  h.background->set_accepting(false);
  ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().details, "Background executor rejected the deployment.");
  EXPECT_EQ(*h.cleanup_log, std::vector<std::string>{"cleanup"});
}

// Clean-up fails once after the deploy succeeded. The summary gains two lines, and the session is
// queued in deferred_cleanup.
TEST(WorkflowDeployFailures, ACleanupFailureAfterADeploymentKeepsItsResults) {
  DeployPath h(comparison::TargetOrgClass::NonProduction, 1);
  ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Results) << "the deployment reached the org";
  EXPECT_EQ(h.screen<ResultsState>().summary.summary,
            "Deployed.\nTemporary metadata cleanup failed.\nDisk busy");
  const auto deferred =
      h.engine->with_locked_state([](EngineState& s) { return s.deferred_cleanup; });
  EXPECT_EQ(deferred, ComparisonList{h.session}) << "queued for the next clean-up";
}

TEST(WorkflowDeployFailures, ASupersededDeploymentPublishesNothing) {
  DeployPath h;
  const auto id = h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT);
  ASSERT_TRUE(id);
  // Runs the clean-up and background work but holds the UI completion, then raises the generation
  // before that completion is drained.
  h.cleanup->drain();
  h.background->drain();
  // A new operation supersedes the deploy before its completion runs.
  h.engine->with_locked_state([](EngineState& s) { ++s.generation; });
  h.ui->drain();
  // The stale completion publishes nothing. The Deploying screen stays, and the session stays
  // active.
  EXPECT_EQ(h.kind(), StateKind::Deploying);
  EXPECT_EQ(h.active(), h.session) << "a stale completion keeps the active comparison";
}

// A deployment cancelled part way may have changed the org already; what it reports beside the
// cancellation reaches the cancelled screen it arrives after, and never a later one.
TEST(WorkflowDeployFailures, ACancelledDeploymentNamesWhatItAlreadyChanged) {
  struct Case {
    std::string_view name;
    bool another_operation_begins;
    std::optional<std::string> details;
  };
  const Case cases[] = {
      {"cancelled", false,
       "Salesforce field workflow was cancelled\nAccess was already deployed to Audit, Billing."},
      {"cancelled, then a new operation began", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployPath h;
    h.app->on_run_deployment =
        [&](std::shared_ptr<comparison::ComparisonSession>, const ComponentKeySet&, FlsMode,
            const std::optional<std::set<documents::PermissionComponentKey>>&, DeployMode,
            const std::optional<std::vector<std::string>>&,
            const concurrency::CancellationProbe&) -> testing::ScriptedApp::Deployed {
      // Cancels from inside the run. In the second case a newer operation then begins, before the
      // run returns its cancelled error with one extra message.
      EXPECT_TRUE(h.engine->cancel_operation(std::nullopt));
      if (c.another_operation_begins) {
        h.engine->with_locked_state([](EngineState& s) { ++s.generation; });
      }
      app_ports::WorkflowError late = app_ports::cancelled_error();
      late.messages.push_back("Access was already deployed to Audit, Billing.");
      return std::unexpected(std::move(late));
    };
    ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
    h.drain();
    // Both cases end on the error screen. Only the first one carries the joined cancellation and
    // extra message as details, and delivers Error last.
    ASSERT_EQ(h.kind(), StateKind::Error);
    EXPECT_EQ(h.error().details, c.details);
    if (!c.another_operation_begins) {
      EXPECT_EQ(h.error().message, "Operation cancelled.");
      EXPECT_EQ(h.deliveries->back().kind, StateKind::Error);
    }
  }
}

// The validation run returns a validated deployment for Prod. The quick deploy hook records what
// it receives and reports quick_deploy_performed.
TEST(WorkflowQuickDeploy, AValidatedJobIsDeployedFromItsResults) {
  DeployPath h;
  h.app->on_run_deployment =
      [](std::shared_ptr<comparison::ComparisonSession>, const ComponentKeySet&, FlsMode,
         const std::optional<std::set<documents::PermissionComponentKey>>&, DeployMode mode,
         const std::optional<std::vector<std::string>>&,
         const concurrency::CancellationProbe&) -> testing::ScriptedApp::Deployed {
    deploy_run::DeployRunResult result = deployed_result("Validated.");
    result.deploy_mode = mode;
    result.validated_deployment = packaging::ValidatedDeployment{"0AfXX0000000001", "Prod", 1};
    return result;
  };
  std::vector<packaging::ValidatedDeployment> quick_deploys;
  h.app->on_quick_deploy = [&](const packaging::ValidatedDeployment& validated,
                               const concurrency::CancellationProbe&) {
    quick_deploys.push_back(validated);
    deploy_run::DeployRunResult result = deployed_result("Quick deployed.");
    result.quick_deploy_performed = true;
    return testing::ScriptedApp::Deployed{result};
  };
  // Refused before any results exist, and refused again while current_operation is Back.
  EXPECT_FALSE(h.engine->begin_quick_deploy()) << "not on the results screen";
  ASSERT_TRUE(h.engine->begin_deploy({kTierField}, FlsMode::NONE, DeployMode::VALIDATE_ONLY));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Results);

  h.engine->with_locked_state([](EngineState& s) { s.current_operation = OperationKind::Back; });
  EXPECT_FALSE(h.engine->begin_quick_deploy()) << "an operation is running";
  h.engine->with_locked_state([](EngineState& s) { s.current_operation = OperationKind::Idle; });

  // Once idle on the results screen, it starts, and it shows the alias of the validated target.
  ASSERT_TRUE(h.engine->begin_quick_deploy());
  ASSERT_EQ(h.kind(), StateKind::QuickDeploying);
  EXPECT_EQ(h.screen<QuickDeployingState>().target_alias, "Prod");
  h.drain();
  ASSERT_EQ(quick_deploys.size(), 1U);
  // The job id from the validation reaches on_quick_deploy unchanged.
  EXPECT_EQ(quick_deploys[0].job_id, "0AfXX0000000001");
  ASSERT_EQ(h.kind(), StateKind::Results);
  EXPECT_TRUE(h.screen<ResultsState>().summary.quick_deploy_performed);
  const auto shown = h.state();
  // The results of the quick deploy hold no validated deployment, so a repeat is refused without
  // publishing.
  EXPECT_FALSE(h.engine->begin_quick_deploy()) << "the quick deploy left no validated job";
  EXPECT_EQ(h.state(), shown);
}

// Publishes a results screen with a validated deployment directly, so no comparison is active.
TEST(WorkflowQuickDeploy, ARefusedQuickDeployIsNamed) {
  DeployPath h;
  h.engine->with_locked_state([](EngineState& s) {
    ResultsState results;
    results.summary.validated_deployment =
        packaging::ValidatedDeployment{"0AfXX0000000001", "Prod", 1};
    s.published = std::make_shared<const WorkflowState>(WorkflowState{results});
  });
  h.background->set_accepting(false);
  ASSERT_TRUE(h.engine->begin_quick_deploy());
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().details, "Background executor rejected the quick deployment.");
  EXPECT_TRUE(h.cleanup_log->empty()) << "a quick deploy holds no comparison";
}

// Of four outcome rows, Tier and Sales succeeded, Invoice was not attempted and Util failed, so
// the totals are 2, 1 and 1. failures lists the two non-succeeded rows in row order. Their
// ChangeKind and status are rendered as names.
TEST(DeployOutcomeSummary, CountsRetriesAndFailuresInRowOrder) {
  using packaging::DeployOutcomeRow;
  using packaging::DeployOutcomeStatus;
  deploy_run::DeployRunResult result;
  result.deploy_mode = DeployMode::VALIDATE_ONLY;
  result.deployed_component_count = 3;
  result.test_counts = packaging::DeployTestCounts{4, 0};
  result.outcome_rows = {
      {"Account.Tier__c", MetadataType::CustomField, "", ChangeKind::UPDATE,
       DeployOutcomeStatus::SUCCEEDED},
      {"Sales", *metadata_types::metadata_type_from_name("PermissionSet"),
       "Retry of this Permission Set without the reference(s) the target named: ApexClass X",
       ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED},
      {"Invoice", MetadataType::ApexClass, "Not attempted: the package failed", ChangeKind::ADD,
       DeployOutcomeStatus::NOT_ATTEMPTED},
      {"Util", MetadataType::ApexClass, "Compile error", ChangeKind::NO_CHANGE,
       DeployOutcomeStatus::FAILED},
  };
  // Two transfer rows for Sales. Only the copy marked SKIPPED gets a field subject and a message,
  // so it is the single FLS failure, with subject "Account.Tier__c".
  domain::PermissionTransferRow updated;
  updated.container = "Sales";
  updated.status = domain::PermissionTransferStatus::UPDATED;
  domain::PermissionTransferRow skipped = updated;
  skipped.status = domain::PermissionTransferStatus::SKIPPED;
  skipped.subject = domain::FieldSubject{"Account", "Tier__c"};
  skipped.message = "No access to give";
  result.permission_rows = {updated, skipped};

  // deployed_by_target comes from deployed_component_count 3, and the test figures come from
  // test_counts {4, 0}.
  const logging::DeployOutcomeSummary summary = summarize_deploy_outcome(result);
  EXPECT_EQ(summary.deploy_mode, "ValidateOnly");
  EXPECT_EQ(summary.total, 4U);
  EXPECT_EQ(summary.succeeded, 2U);
  EXPECT_EQ(summary.failed, 1U);
  EXPECT_EQ(summary.not_attempted, 1U);
  EXPECT_EQ(summary.fls_total, 2U);
  EXPECT_EQ(summary.fls_failed, 1U) << "SKIPPED counts as not updated";
  EXPECT_EQ(summary.tests_run, 4U);
  EXPECT_EQ(summary.tests_failed, 0U);
  EXPECT_EQ(summary.deployed_by_target, 3U);
  EXPECT_EQ(summary.retried_permission_sets, std::vector<std::string>{"Sales"});
  EXPECT_TRUE(summary.retried_profiles.empty());
  ASSERT_EQ(summary.failures.size(), 2U);
  EXPECT_EQ(summary.failures[0].name, "Invoice");
  EXPECT_EQ(summary.failures[0].type, "ApexClass");
  EXPECT_EQ(summary.failures[0].operation, "Add");
  EXPECT_EQ(summary.failures[0].status, "NotAttempted");
  EXPECT_EQ(summary.failures[1].operation, "NoChange");
  EXPECT_EQ(summary.failures[1].status, "Failed");
  ASSERT_EQ(summary.fls_failures.size(), 1U);
  EXPECT_EQ(summary.fls_failures[0].subject, "Account.Tier__c");
  EXPECT_EQ(summary.fls_failures[0].status, "Skipped");
  EXPECT_EQ(summary.fls_failures[0].message, "No access to give");
}

} // namespace
} // namespace quillmark::workflow
