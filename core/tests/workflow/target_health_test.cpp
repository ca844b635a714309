// The target health check before product-bundle records are deployed: straight on without
// findings, the targetHealth screen with them, the user's fix, re-check and deploy, the texts
// the results show for that decision, and failures that say what a fix deleted already.
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "logging/log_sink.h"
#include "logging/session_logger.h"
#include "workflow/deploy_rules.h"
#include "workflow/target_health.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using bundle_transfer::BundleObject;
using bundle_transfer::FindingKind;
using bundle_transfer::TargetFinding;
using bundle_transfer::TargetFixPlan;
using bundle_transfer::TargetFixResult;
using domain::ChangeKind;
using domain::DeployScope;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// The bundle row travels as records and triggers the health check; the field row is plain
// metadata.
const ComponentKey kHealthBundle{MetadataType::ProductBundle, "Starter"};
const ComponentKey kHealthField{MetadataType::CustomField, "Account.Tier__c"};

// Only a fixable finding gets a delete id. In the session log a fixable finding counts as
// unfixable and the others as duplicates.
TargetFinding health_finding(std::string label, bool fixable, std::string id) {
  TargetFinding finding;
  finding.kind = fixable ? FindingKind::unfixable : FindingKind::duplicate;
  finding.object = "PricebookEntry";
  finding.label = std::move(label);
  finding.bundles = {"Starter"};
  finding.fixable = fixable;
  finding.record_ids = {id};
  if (fixable) {
    finding.delete_id = id;
  }
  finding.object_kind = BundleObject::PricebookEntry;
  return finding;
}

// Keeps the session log's records, one JSON object each.
class HealthLogSink final : public logging::LogSink {
 public:
  // Each line is parsed as one JSON object under the mutex, since lines may arrive from worker
  // threads while the test reads.
  void write_log_line(std::string_view line) override {
    const std::lock_guard lock{mutex_};
    records_.push_back(json::Json::parse(line));
  }
  // The path is reported only; records are kept in memory.
  std::filesystem::path log_sink_path() const override { return "/dev/null"; }
  // The records of the target health events, in order.
  std::vector<json::Json> health_records() const {
    const std::lock_guard lock{mutex_};
    std::vector<json::Json> found;
    for (const json::Json& record : records_) {
      // A record without an event member counts as an empty event and is skipped.
      if (record.value("event", "").starts_with("targetHealth")) {
        found.push_back(record);
      }
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<json::Json> records_;
};

// On the review of a comparison whose bundle row travels as records; the planner answers the
// plans of `plans` one call after the other, the fix answers `fix_report`.
struct HealthPath : testing::Harness {
  // The engine is rebuilt so that a session logger writes into `log`. The new engine has no
  // listeners, so deliveries are subscribed again.
  HealthPath() {
    // The same engine as the harness's, with a session log to read.
    engine = build_workflow_engine(
        WorkflowBuilder(app, background, ui)
            .with_cleanup_executor(cleanup)
            .with_org_refresh_executor(org_refresh)
            .with_endpoint_memory(memory)
            .with_session_logger(logging::new_session_logger(log, logging::LogLevel::Standard)),
        EngineOptions{fallback, nullptr});
    auto sink = deliveries;
    engine->subscribe_state_listener([sink](const StateNotification& notification) {
      sink->push_back(
          {notification.state->kind(), notification.state, notification.active_operation});
    });
    domain::AuthorizedOrg target;
    target.alias = "Prod";
    // Comparison 11 targets the non-production org Prod. It holds a new bundle deployed as records
    // and an updated field.
    session = std::make_shared<comparison::ComparisonSession>(
        comparison::ComparisonContents{
            .session_number = 11,
            .target_side = target,
            .rows = {domain::ComparisonRow{.snapshot = {.key = kHealthBundle},
                                           .deployable = true,
                                           .change = ChangeKind::ADD,
                                           .scope = DeployScope::RECORDS},
                     domain::ComparisonRow{.snapshot = {.key = kHealthField},
                                           .deployable = true,
                                           .change = ChangeKind::UPDATE}},
            .target_org_class = comparison::TargetOrgClass::NonProduction},
        comparison::WorkspaceRelease{nullptr,
                                     [] { return std::optional<app_ports::WorkflowError>{}; }});
    // The comparison is made active and its review published directly, so begin_deploy starts from
    // the review screen.
    engine->with_locked_state([this](EngineState& s) {
      s.active_comparison = session;
      ReviewingState review;
      review.session = session;
      review.rows = session->snapshot_rows();
      s.published = std::make_shared<const WorkflowState>(WorkflowState{std::move(review)});
    });
    // Each check records the keys it was asked about and answers the next plan. Once the plans run
    // out, it fails with "The target could not be read."
    app->on_plan_target_fix =
        [this](const comparison::ComparisonSession&, const ComponentKeySet& selected,
               const concurrency::CancellationProbe&) -> testing::ScriptedApp::Planned {
      checked.push_back(selected);
      if (plans.empty()) {
        return std::unexpected(app_ports::new_workflow_error(
            app_ports::WorkflowErrorKind::Operation, "The target could not be read."));
      }
      TargetFixPlan plan = plans.front();
      plans.erase(plans.begin());
      return plan;
    };
    // Records the chosen finding indexes and answers fix_report whatever was chosen.
    app->on_apply_target_fix =
        [this](const comparison::ComparisonSession&, const std::vector<TargetFinding>&,
               const std::set<std::size_t>& chosen,
               const concurrency::CancellationProbe&) -> testing::ScriptedApp::Fixed {
      fixes.push_back(chosen);
      return fix_report;
    };
    // Records what was deployed and answers a result whose summary is "Deployed."
    app->on_run_deployment =
        [this](std::shared_ptr<comparison::ComparisonSession>, const ComponentKeySet& selected,
               FlsMode, const std::optional<std::set<documents::PermissionComponentKey>>&,
               DeployMode, const std::optional<std::vector<std::string>>&,
               const concurrency::CancellationProbe&) -> testing::ScriptedApp::Deployed {
      deployed.push_back(selected);
      deploy_run::DeployRunResult result;
      result.summary = "Deployed.";
      return result;
    };
  }

  // Throws std::bad_variant_access unless the target health screen is shown.
  const TargetHealthState& health() { return std::get<TargetHealthState>(state()->content); }
  // The error screen's message and details, one text.
  std::string error_text() { return error().message + "\n" + error().details.value_or(""); }

  std::shared_ptr<HealthLogSink> log = std::make_shared<HealthLogSink>();
  std::shared_ptr<comparison::ComparisonSession> session;
  std::vector<TargetFixPlan> plans;
  TargetFixResult fix_report;
  std::vector<ComponentKeySet> checked;
  std::vector<std::set<std::size_t>> fixes;
  std::vector<ComponentKeySet> deployed;
};

TEST(WorkflowTargetHealth, AFirstCheckWithoutFindingsGoesStraightOnToTheDeployment) {
  // An empty first plan means no findings, so the deployment runs at once and the results carry no
  // decision text.
  HealthPath h;
  h.plans = {TargetFixPlan{}};
  const auto id =
      h.engine->begin_deploy({kHealthBundle, kHealthField}, FlsMode::NONE, DeployMode::BEST_EFFORT);
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::Reviewing) << "the review stays while the target is checked";
  h.drain();
  // The check receives the whole selection, both the bundle and the field.
  ASSERT_EQ(h.checked.size(), 1U);
  EXPECT_EQ(h.checked[0], (ComponentKeySet{kHealthBundle, kHealthField}));
  ASSERT_EQ(h.kind(), StateKind::Results);
  EXPECT_EQ(h.deployed.size(), 1U);
  EXPECT_EQ(std::get<ResultsState>(h.state()->content).summary.summary, "Deployed.")
      << "no decision was taken, so none is reported";
  for (const StateKind kind : h.delivered_kinds()) {
    EXPECT_NE(kind, StateKind::TargetHealth);
  }
}

// Without a records row nothing is checked and the deployment goes straight to results.
TEST(WorkflowTargetHealth, AMetadataOnlyDeploymentIsNotChecked) {
  HealthPath h;
  ASSERT_TRUE(h.engine->begin_deploy({kHealthField}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  EXPECT_TRUE(h.checked.empty());
  EXPECT_EQ(h.kind(), StateKind::Results);
}

// Findings stop the road on the targetHealth screen; a fix naming a finding that is not there
// or not fixable changes nothing; a valid fix deletes, checks again and shows what the target
// refused; deploying then reports the fix.
TEST(WorkflowTargetHealth, FindingsWaitForTheUserWhoFixesThenDeploys) {
  HealthPath h;
  // Three findings, the first and third fixable, and 2 dependents. The second, empty plan answers
  // the check that follows the fix.
  h.plans = {TargetFixPlan{{health_finding("Starter / Retail", true, "01u000000000001AAA"),
                            health_finding("Starter / Term", false, "01u000000000002AAA"),
                            health_finding("Starter / Other", true, "01u000000000003AAA")},
                           2},
             TargetFixPlan{}};
  // The fix reports one PricebookEntry deleted, and one refusal for the third finding's id.
  h.fix_report = {{{"PricebookEntry", 1}}, {{"01u000000000003AAA", "ENTITY_IS_DELETED: secret"}}};
  ASSERT_TRUE(h.engine->begin_deploy({kHealthBundle}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::TargetHealth);
  EXPECT_EQ(h.health().findings.size(), 3U);
  EXPECT_EQ(h.health().dependents, 2U);
  EXPECT_TRUE(h.deployed.empty());

  const OperationId before = h.generation();
  const std::vector<TargetFinding> findings = h.health().findings;
  // Index 3 is past the three findings, index 1 is not fixable and an empty set chooses nothing.
  // Each is refused and the unchanged screen is republished.
  for (const std::set<std::uint64_t>& invalid :
       {std::set<std::uint64_t>{3}, std::set<std::uint64_t>{0, 1}, std::set<std::uint64_t>{}}) {
    const auto shown = h.state();
    EXPECT_FALSE(h.engine->confirm_target_health(TargetHealthFix{invalid}));
    h.drain();
    ASSERT_NE(h.state(), shown) << "republished";
    EXPECT_EQ(h.health().findings, findings);
  }
  // No invalid choice started an operation or reached the fix.
  EXPECT_EQ(h.generation(), before) << "no operation began";
  EXPECT_TRUE(h.fixes.empty());

  // The duplicate index 2 collapses, so the fix receives {0, 2}.
  const auto fix = h.engine->confirm_target_health(TargetHealthFix{{2, 0, 2}});
  ASSERT_TRUE(fix);
  EXPECT_EQ(h.kind(), StateKind::TargetHealth) << "the screen stays while the fix runs";
  // While the fix runs, a re-check is refused.
  EXPECT_FALSE(h.engine->confirm_target_health(TargetHealthRecheck{})) << "busy";
  h.drain();
  ASSERT_EQ(h.fixes.size(), 1U);
  EXPECT_EQ(h.fixes[0], (std::set<std::size_t>{0, 2}));
  // After the fix the empty second plan leaves no findings, but the screen still waits for the
  // user.
  ASSERT_EQ(h.kind(), StateKind::TargetHealth) << "a fix never deploys by itself";
  EXPECT_TRUE(h.health().findings.empty());
  // The refusal is named by the finding's label; the detail after the error code is redacted.
  EXPECT_EQ(h.health().fix_refusals,
            std::vector<std::string>{"Starter / Other: ENTITY_IS_DELETED: <redacted>"});

  const auto deploy = h.engine->confirm_target_health(TargetHealthDeploy{});
  ASSERT_TRUE(deploy);
  h.drain();
  ASSERT_EQ(h.deployed.size(), 1U);
  ASSERT_EQ(h.kind(), StateKind::Results);
  // The fix's line follows the deployment summary, with 1 deleted and the 1 refusal from the fix
  // report.
  EXPECT_EQ(std::get<ResultsState>(h.state()->content).summary.summary,
            "Deployed.\nTarget fix: PricebookEntry: 1 deleted, 1 refused (Starter / Other: "
            "ENTITY_IS_DELETED: <redacted>).");

  // Refused fixes log nothing; the fix logs its choice, its deletions and the check after it.
  std::vector<std::string> logged;
  for (const json::Json& record : h.log->health_records()) {
    json::Json members = record;
    // Drops the time stamps, the event and the operation id, so the remaining members can be
    // compared as fixed text.
    for (const char* name : {"localTime", "ts", "event", "op"}) {
      members.erase(name);
    }
    logged.push_back(record.at("event").get<std::string>() + " " + members.dump());
  }
  // The first check counts two unfixable findings and one duplicate. The decision logs the two
  // chosen findings after deduplication, and the check after the fix finds nothing.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        R"(targetHealthCheck {"unfixable":2,"duplicates":1,"missingCatalogs":0,)"
                        R"("dependents":2,"fixable":2})",
                        R"(targetHealthDecision {"action":"fix","findings":2})",
                        R"(targetHealthFix {"deleted":{"PricebookEntry":1},"refused":1})",
                        R"(targetHealthCheck {"unfixable":0,"duplicates":0,"missingCatalogs":0,)"
                        R"("dependents":0,"fixable":0})",
                        R"(targetHealthDecision {"action":"deploy","findings":0})"}));
}

// The first plan has one unfixable finding. A re-check finding nothing still waits on the screen
// instead of deploying.
TEST(WorkflowTargetHealth, ARecheckWithoutFindingsStillShowsTheScreen) {
  HealthPath h;
  h.plans = {TargetFixPlan{{health_finding("Starter / Term", false, "01u000000000002AAA")}, 0},
             TargetFixPlan{}};
  ASSERT_TRUE(h.engine->begin_deploy({kHealthBundle}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_TRUE(h.engine->confirm_target_health(TargetHealthRecheck{}));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::TargetHealth);
  EXPECT_TRUE(h.health().findings.empty());
  EXPECT_TRUE(h.deployed.empty());
  ASSERT_TRUE(h.engine->confirm_target_health(TargetHealthDeploy{}));
  h.drain();
  // Deploying after a clean re-check reports the re-check line.
  EXPECT_EQ(std::get<ResultsState>(h.state()->content).summary.summary,
            "Deployed.\nTarget health check: no findings remained after the re-check.");
}

// Records the comparison's fixes deleted are named when a later check fails; the fix's own
// failure leaves the ledger as it was.
TEST(WorkflowTargetHealth, ACheckFailingAfterFixesSaysWhatTheyDeleted) {
  // Both plans report a fixable finding. The first check and the check after the fix each use one,
  // so the user's re-check finds the planner empty and fails.
  HealthPath h;
  const TargetFixPlan with_finding{{health_finding("Starter / Retail", true, "01u000000000001AAA")},
                                   0};
  h.plans = {with_finding, with_finding};
  // The fix deletes 3 + 2 = 5 records, the number the failure must name.
  h.fix_report = {{{"Product2", 3}, {"PricebookEntry", 2}}, {}};
  ASSERT_TRUE(h.engine->begin_deploy({kHealthBundle}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_TRUE(h.engine->confirm_target_health(TargetHealthFix{{0}}));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::TargetHealth);
  // The planner now fails: the re-check reports the five deletions.
  ASSERT_TRUE(h.engine->confirm_target_health(TargetHealthRecheck{}));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_NE(h.error_text().find("The target could not be read."), std::string::npos);
  EXPECT_NE(h.error_text().find("5 records were deleted in the target before the check failed."),
            std::string::npos)
      << h.error_text();
}

TEST(WorkflowTargetHealth, AFixInANewComparisonStartsANewLedger) {
  HealthPath h;
  // A ledger left from another comparison, with 4 deletions recorded.
  h.engine->with_locked_state([](EngineState& s) {
    s.target_fix_ledger = TargetFixLedger{3, {"old"}, {{"Product2", 4}}};
  });
  // With no plans the very first check fails.
  h.plans = {};
  ASSERT_TRUE(h.engine->begin_deploy({kHealthBundle}, FlsMode::NONE, DeployMode::BEST_EFFORT));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error_text().find("records were deleted"), std::string::npos)
      << "the other comparison's deletions are not this one's";
}

// A check cancelled while it runs changes nothing on screen when its answer comes late.
TEST(WorkflowTargetHealth, ALateAnswerAfterACancelIsDropped) {
  HealthPath h;
  h.plans = {TargetFixPlan{{health_finding("Starter / Term", false, "01u000000000002AAA")}, 0}};
  const auto id = h.engine->begin_deploy({kHealthBundle}, FlsMode::NONE, DeployMode::BEST_EFFORT);
  ASSERT_TRUE(id);
  // Only the cleanup and background executors run. The check has answered, but its completion
  // still waits on the dispatcher when the cancel arrives.
  h.cleanup->drain();
  h.background->drain();
  ASSERT_EQ(h.checked.size(), 1U) << "the check ran; its completion waits on the dispatcher";
  EXPECT_TRUE(h.engine->cancel_operation(*id));
  h.drain();
  // The late answer publishes no health screen and deploys nothing.
  EXPECT_NE(h.kind(), StateKind::TargetHealth);
  EXPECT_TRUE(h.deployed.empty());
}

TEST(TargetHealthSummary, EachDecisionHasItsLine) {
  struct Case {
    TargetHealthDecision decision;
    std::string text;
  };
  // Deletions are listed in name order, so PricebookEntry comes before Product2 although Product2
  // is given first.
  const TargetHealthFixed two_fixes{{}, {{"Product2", 3}, {"PricebookEntry", 1}}, {}};
  // Refusals are counted and joined with "; ". A DeployedWithoutFixing decision places the earlier
  // fix line before its own, on separate lines.
  const std::vector<Case> cases = {
      {two_fixes, "Target fix: PricebookEntry: 1 deleted, Product2: 3 deleted."},
      {TargetHealthFixed{{"A: x", "B: y"}, {}, {}},
       "Target fix: nothing deleted, 2 refused (A: x; B: y)."},
      {TargetHealthDeployedWithoutFixing{{}, 2},
       "Target health check: deployed without fixing 2 findings."},
      {TargetHealthDeployedWithoutFixing{{target_health_summary(two_fixes)}, 2},
       "Target fix: PricebookEntry: 1 deleted, Product2: 3 deleted.\nTarget health check: "
       "deployed without fixing 2 findings."},
      {TargetHealthNoFindingsAfterRecheck{},
       "Target health check: no findings remained after the re-check."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_health_summary(c.decision), c.text);
  }
  // Zero deletions give no note at all; five give the sentence shown with the error.
  EXPECT_EQ(deleted_before_failure_note(0), std::nullopt);
  EXPECT_EQ(deleted_before_failure_note(5),
            "5 records were deleted in the target before the check failed.");
}

} // namespace
} // namespace quillmark::workflow
