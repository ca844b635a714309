// The compare operation: its refusals, the review it ends on, failure and supersession, the
// scenario preselection and the way back to the review.
#include <gtest/gtest.h>

#include "workflow/scenario_preselection.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using testing::comparison;
using testing::Harness;
using testing::listed;
using testing::org;
using testing::org_request;
using testing::ScriptedApp;

// Builds a deployable row that carries only a component key. That is enough for the review and for
// scenario matching.
domain::ComparisonRow row(ComponentKey key) {
  return domain::ComparisonRow{.snapshot = {.key = std::move(key)}, .deployable = true};
}

// Each session's release logs "cleanup <id>", so a test can see exactly which comparisons were
// discarded and in what order. Returning nullopt reports that the cleanup succeeded.
std::shared_ptr<comparison::ComparisonSession>
session_with_rows(std::vector<domain::ComparisonRow> rows,
                  std::shared_ptr<std::vector<std::string>> log, std::uint64_t id) {
  return std::make_shared<comparison::ComparisonSession>(
      comparison::ComparisonContents{.session_number = id, .rows = std::move(rows)},
      comparison::WorkspaceRelease{nullptr, [id, log]() -> std::optional<app_ports::WorkflowError> {
                                     log->push_back("cleanup " + std::to_string(id));
                                     return std::nullopt;
                                   }});
}

// On the selection screen with source Dev and target Prod chosen (org ids 00DDev and 00DProd),
// ApexClass on screen.
struct ComparePath : Harness {
  // Drives the engine to the selection screen, draining between steps so each step's background
  // work completes. Deliveries are cleared afterwards, so a test sees only what the compare itself
  // publishes.
  explicit ComparePath(std::vector<domain::AuthorizedOrg> orgs = {org("Dev"), org("Prod")}) {
    load_orgs(std::move(orgs));
    app->on_list_components = [](const domain::Endpoint&, MetadataType,
                                 const concurrency::CancellationProbe&) {
      return ScriptedApp::Listed{listed("Invoice"), listed("Util")};
    };
    engine->select_source_endpoint(org_request("Dev"));
    drain();
    engine->select_target_endpoint(org_request("Prod"));
    engine->select_metadata_type(MetadataType::ApexClass, {});
    drain();
    deliveries->clear();
    app->on_run_comparison =
        [this](const domain::Endpoint&, const domain::Endpoint&,
               const domain::SelectionMap& selection, app::CompareOptions options,
               const concurrency::CancellationProbe&) -> ScriptedApp::Compared {
      compared.push_back(selection);
      last_options = options;
      // The id is the count of runs so far, so the first comparison is session 1, the second is
      // session 2, and so on.
      return session_with_rows({row({MetadataType::ApexClass, "Invoice"})}, log, compared.size());
    };
  }
  // std::get throws if the published state is not a review, so a test fails loudly when the screen
  // is wrong.
  const ReviewingState& reviewing() { return std::get<ReviewingState>(state()->content); }

  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::vector<domain::SelectionMap> compared;
  app::CompareOptions last_options;
};

// Org ids are compared without regard to letter case, so "00Dabc" and "00DABC" are refused as the
// same org. Ids of different length are accepted. An id made only of white space cannot be
// resolved.
TEST(WorkflowCompare, RefusalsShowTheirTextAndKeepTheSelection) {
  struct Case {
    const char* label;
    std::vector<domain::AuthorizedOrg> orgs;
    std::set<std::string> request;
    const char* text; // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"nothing selected", {org("Dev"), org("Prod")}, {}, "Select at least one component."},
      {"blank org id",
       {org("Dev", "", " \t"), org("Prod")},
       {"Invoice"},
       "Could not resolve the selected Salesforce org IDs."},
      {"ids equal but for letter case",
       {org("Dev", "", "00Dabc"), org("Prod", "", "00DABC")},
       {"Invoice"},
       "Source and target must be different Salesforce orgs."},
      {"ids of different length",
       {org("Dev", "", "00Dabc"), org("Prod", "", "00DABCdef")},
       {"Invoice"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComparePath h(c.orgs);
    // The selection and generation are captured before the request, to show that a refusal changes
    // neither and starts no operation.
    const domain::SelectionMap before = h.selecting().manifest;
    const OperationId generation = h.generation();
    const auto id = h.engine->begin_compare(c.request, LayoutMode::Whole, false, false);
    h.drain();
    if (c.text == nullptr) {
      EXPECT_TRUE(id);
      EXPECT_EQ(h.kind(), StateKind::Reviewing);
      continue;
    }
    EXPECT_FALSE(id);
    EXPECT_EQ(h.generation(), generation);
    ASSERT_EQ(h.kind(), StateKind::Selecting);
    EXPECT_EQ(h.selecting().error_message, c.text);
    EXPECT_EQ(h.selecting().manifest, before) << "a refused request leaves no selection behind";
    EXPECT_TRUE(h.compared.empty());
  }
}

// With neither endpoint chosen the source is named first, and the target is named only once a
// source is set.
TEST(WorkflowCompare, MissingEndpointsAreNamedSourceFirst) {
  Harness h;
  h.load_orgs({org("Dev")});
  EXPECT_FALSE(h.engine->begin_compare({"Invoice"}, LayoutMode::Whole, false, false));
  h.drain();
  EXPECT_EQ(h.selecting().error_message, "Select a source org or git repository.");
  h.engine->select_source_endpoint(org_request("Dev"));
  h.drain();
  EXPECT_FALSE(h.engine->begin_compare({"Invoice"}, LayoutMode::Whole, false, false));
  h.drain();
  EXPECT_EQ(h.selecting().error_message, "Select a target org or git repository.");
}

// The target is swapped for a git repository directly in the locked state. The org ids would be
// refused as equal, but the org-id check does not apply when one side is git.
TEST(WorkflowCompare, AGitSideIsNeverRefusedForOrgIds) {
  ComparePath h({org("Dev", "", "00Dsame"), org("Prod", "", "00DSAME")});
  h.engine->with_locked_state([](EngineState& s) {
    domain::GitEndpoint repository;
    repository.path = "/repo";
    repository.branch.name = "main";
    s.target = repository;
  });
  EXPECT_TRUE(h.engine->begin_compare({"Invoice"}, LayoutMode::Whole, false, false));
}

TEST(WorkflowCompare, ShowsComparingThenTheReviewOfTheComparison) {
  ComparePath h;
  const auto id = h.engine->begin_compare({"Util"}, LayoutMode::Elements, true, false);
  ASSERT_TRUE(id);
  // The Comparing screen is published synchronously by begin_compare, before any drain, and holds
  // only the requested Util.
  const auto& comparing = std::get<ComparingState>(h.state()->content);
  const domain::SelectionMap expected = {{MetadataType::ApexClass, {"Util"}}};
  EXPECT_EQ(comparing.manifest, expected);
  h.drain();
  ASSERT_EQ(h.compared, std::vector<domain::SelectionMap>{expected});
  EXPECT_EQ(h.last_options, (app::CompareOptions{true, true, false}));
  ASSERT_EQ(h.delivered_kinds(),
            (std::vector<StateKind>{StateKind::Comparing, StateKind::Reviewing}));
  // The first delivery names the active "compare" operation. The last carries none, because the
  // run has ended.
  EXPECT_EQ(h.deliveries->front().active->kind, "compare");
  EXPECT_FALSE(h.deliveries->back().active) << "the operation has ended";
  ASSERT_EQ(h.reviewing().rows.size(), 1u);
  EXPECT_EQ(h.reviewing().rows[0].name(), "Invoice");
  EXPECT_FALSE(h.reviewing().error_message);
  EXPECT_FALSE(h.reviewing().scenario_preselection);
  // The engine's active comparison is the same session the review shows.
  EXPECT_EQ(h.engine->with_locked_state([](EngineState& s) { return s.active_comparison; }),
            h.reviewing().session);

  // A refusal on the review keeps its rows and adds the text.
  EXPECT_FALSE(h.engine->begin_compare({}, LayoutMode::Whole, false, false));
  h.drain();
  // The request's empty selection of ApexClass would empty the map, so nothing is selected.
  EXPECT_EQ(h.reviewing().error_message, "Select at least one component.");
  EXPECT_EQ(h.reviewing().rows.size(), 1u);
}

// A failed run replaces the selection screen with the Error screen and returns the engine to Idle.
TEST(WorkflowCompare, AFailedRunShowsTheErrorScreen) {
  ComparePath h;
  h.app->on_run_comparison = [](const domain::Endpoint&, const domain::Endpoint&,
                                const domain::SelectionMap&, app::CompareOptions,
                                const concurrency::CancellationProbe&) -> ScriptedApp::Compared {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         "Select at least one component."));
  };
  ASSERT_TRUE(h.engine->begin_compare({"Util"}, LayoutMode::Whole, false, false));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Select at least one component.");
  EXPECT_EQ(h.engine->with_locked_state([](EngineState& s) { return s.current_operation; }),
            OperationKind::Idle);
}

TEST(WorkflowCompare, ASupersededComparisonIsDiscardedAndNeverShown) {
  ComparePath h;
  ASSERT_TRUE(h.engine->begin_compare({"Util"}, LayoutMode::Whole, false, false));
  // The first run finishes after the second compare began: its completion is stale.
  ASSERT_TRUE(h.background->run_next());
  ASSERT_TRUE(h.engine->begin_compare({"Invoice"}, LayoutMode::Whole, false, false));
  h.drain();
  EXPECT_EQ(*h.log, std::vector<std::string>{"cleanup 1"});
  EXPECT_EQ(h.reviewing().session->session_id(), 2u);
  EXPECT_EQ(h.compared.size(), 2u);

  // Cancelled while its run is under way: the finished comparison goes at once.
  ASSERT_TRUE(h.engine->begin_compare({"Util"}, LayoutMode::Whole, false, false));
  h.drain();
  ASSERT_TRUE(h.engine->begin_compare({"Util"}, LayoutMode::Whole, false, false));
  h.cleanup->drain();
  EXPECT_TRUE(h.engine->cancel_operation(std::nullopt));
  h.drain();
  EXPECT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Operation cancelled.");
  EXPECT_EQ(h.log->back(), "cleanup 4");
  EXPECT_EQ(h.engine->with_locked_state(
                [](EngineState& s) { return !s.active_comparison && !s.pending_comparison; }),
            true);
}

// The UI stops accepting deliveries before the run finishes, so the completion cannot be shown.
// The session is released at once, and nothing stays pending.
TEST(WorkflowCompare, ARefusedCompletionDiscardsTheComparison) {
  ComparePath h;
  ASSERT_TRUE(h.engine->begin_compare({"Util"}, LayoutMode::Whole, false, false));
  h.ui->drain();
  h.cleanup->drain();
  h.ui->set_accepting(false);
  ASSERT_TRUE(h.background->run_next());
  EXPECT_EQ(*h.log, std::vector<std::string>{"cleanup 1"});
  EXPECT_EQ(h.kind(), StateKind::Error);
  EXPECT_TRUE(h.engine->with_locked_state([](EngineState& s) { return !s.pending_comparison; }));
}

// No scenario, or an empty one, gives no preselection. Matching is exact: the row "alpha" is not
// pulled in by "Alpha". Keys missing from the rows are reported with a message naming the type in
// plural form, here "Flows".
TEST(ScenarioPreselection, MatchesTheScenarioAgainstTheRows) {
  const ComponentKey first{MetadataType::ApexClass, "Alpha"};
  const ComponentKey absent{MetadataType::Flow, "Gone"};
  const ComponentKey third{MetadataType::CustomObject, "Invoice__c"};
  const std::vector<domain::ComparisonRow> rows = {row(first), row(third),
                                                   row({MetadataType::ApexClass, "alpha"})};
  EXPECT_FALSE(build_scenario_preselection(std::nullopt, rows));
  EXPECT_FALSE(build_scenario_preselection(PendingScenario{}, rows));

  const auto matched = build_scenario_preselection(
      PendingScenario{ComponentKeySet{first, absent, third}, FlsMode::ADDITIVE, std::nullopt},
      rows);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->selected, (ComponentKeySet{first, third}));
  EXPECT_EQ(matched->unmatched,
            std::vector<std::string>{"Component 'Gone' of type Flows from the scenario file was "
                                     "not found in this comparison and was skipped."});
  EXPECT_EQ(matched->fls_mode, FlsMode::ADDITIVE);
  EXPECT_FALSE(matched->deploy_mode);

  const auto mode_only = build_scenario_preselection(
      PendingScenario{std::nullopt, std::nullopt, DeployMode::VALIDATE_ONLY}, rows);
  // A scenario holding only a deploy mode still yields a preselection, with an empty selection, no
  // FLS mode and no unmatched messages.
  EXPECT_EQ(mode_only, (ScenarioPreselection{{}, std::nullopt, DeployMode::VALIDATE_ONLY, {}}));
}

// back_to_review is refused while a target-health check runs. Once idle, it returns with the
// screen's own session and carried rows, and a pending scenario becomes the review's preselection.
// The tests and FLS-container screens also return, while results and deploying deliver nothing and
// stay on screen.
TEST(WorkflowBackToReview, ReturnsFromTheScreensBetweenReviewAndDeploy) {
  ComparePath h;
  ASSERT_TRUE(h.engine->begin_compare({"Util"}, LayoutMode::Whole, false, false));
  h.drain();
  const SessionRef session = h.reviewing().session;
  const std::vector<domain::ComparisonRow> carried = {row({MetadataType::ApexClass, "Carried"})};
  // Puts a screen in place by writing the published state directly, then clears deliveries so only
  // back_to_review's output is seen.
  const auto show = [&](WorkflowState screen) {
    h.engine->with_locked_state([&](EngineState& s) {
      s.published = std::make_shared<const WorkflowState>(std::move(screen));
    });
    h.deliveries->clear();
  };

  TargetHealthState health;
  health.session = session;
  health.rows = carried;
  show(WorkflowState{health});
  h.engine->with_locked_state(
      [](EngineState& s) { s.current_operation = OperationKind::CheckTargetHealth; });
  h.engine->back_to_review();
  h.drain();
  EXPECT_EQ(h.kind(), StateKind::TargetHealth) << "refused while the check runs";
  h.engine->with_locked_state([](EngineState& s) { s.current_operation = OperationKind::Idle; });
  h.engine->with_locked_state([](EngineState& s) {
    s.pending_scenario = PendingScenario{std::nullopt, std::nullopt, DeployMode::ALL_OR_NOTHING};
  });
  h.engine->back_to_review();
  h.drain();
  ASSERT_EQ(h.delivered_kinds(), std::vector<StateKind>{StateKind::Reviewing});
  EXPECT_EQ(h.reviewing().session, session);
  EXPECT_EQ(h.reviewing().rows.at(0).name(), "Carried");
  EXPECT_FALSE(h.reviewing().error_message);
  ASSERT_TRUE(h.reviewing().scenario_preselection);
  EXPECT_EQ(h.reviewing().scenario_preselection->deploy_mode, DeployMode::ALL_OR_NOTHING);

  SelectingTestsState tests;
  tests.session = session;
  tests.rows = carried;
  SelectingFlsContainersState containers;
  containers.session = session;
  containers.rows = carried;
  for (WorkflowState screen : {WorkflowState{tests}, WorkflowState{containers}}) {
    show(std::move(screen));
    h.engine->back_to_review();
    h.drain();
    EXPECT_EQ(h.delivered_kinds(), std::vector<StateKind>{StateKind::Reviewing});
  }
  for (WorkflowState screen : {WorkflowState{ResultsState{}}, WorkflowState{DeployingState{}}}) {
    show(screen);
    h.engine->back_to_review();
    h.drain();
    EXPECT_TRUE(h.deliveries->empty());
    EXPECT_EQ(h.kind(), screen.kind());
  }
}

} // namespace
} // namespace quillmark::workflow
