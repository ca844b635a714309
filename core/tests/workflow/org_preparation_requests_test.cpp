// Inspecting and applying the org preparation from the selection screen.
#include <gtest/gtest.h>

#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using testing::Harness;
using testing::org;
using testing::org_request;

// The selection screen with Dev as source and Prod as target, the key check settled.
void choose_org_pair(Harness& h) {
  // A third org is listed so a test can switch the source to Other later.
  h.load_orgs({org("Dev"), org("Prod"), org("Other")});
  (void)h.engine->select_source_endpoint(org_request("Dev"));
  h.engine->select_target_endpoint(org_request("Prod"));
  h.drain();
  // Cleared so each test sees only the deliveries its own requests cause.
  h.deliveries->clear();
}

// A plan for Dev and Prod whose applied flag echoes whether apply was requested.
std::shared_ptr<const org_preparation::PreparationPlan> preparation_plan(bool applied) {
  auto plan = std::make_shared<org_preparation::PreparationPlan>();
  plan->source_alias = "Dev";
  plan->target_alias = "Prod";
  plan->applied = applied;
  return plan;
}

TEST(WorkflowOrgPreparation, InspectAndApplyPublishTheirPlanOnTheSelectionScreen) {
  Harness h;
  choose_org_pair(h);
  std::vector<std::string> asked;
  int key_checks = 0;
  h.app->on_inspect_keys = [&](std::string_view, std::string_view,
                               const concurrency::CancellationProbe&) {
    ++key_checks;
    return app::ExternalKeyVerdict::Ready;
  };
  h.app->on_prepare_orgs =
      [&](bool apply, std::string_view source, std::string_view target,
          const concurrency::CancellationProbe&) -> testing::ScriptedApp::Prepared {
    asked.push_back(std::string(apply ? "apply " : "inspect ") + std::string(source) + " " +
                    std::string(target));
    return preparation_plan(apply);
  };

  // Inspect returns an operation id and publishes a plan that is not applied.
  const auto inspect_id = h.engine->inspect_org_preparation();
  ASSERT_TRUE(inspect_id);
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  ASSERT_TRUE(h.selecting().org_preparation);
  EXPECT_FALSE(h.selecting().org_preparation->applied);
  // Inspecting changes nothing in the orgs, so the key status is not checked again.
  EXPECT_EQ(key_checks, 0);

  ASSERT_TRUE(h.engine->apply_org_preparation());
  h.drain();
  EXPECT_EQ(asked, (std::vector<std::string>{"inspect Dev Prod", "apply Dev Prod"}));
  ASSERT_TRUE(h.selecting().org_preparation);
  EXPECT_TRUE(h.selecting().org_preparation->applied);
  // After the apply the same pair is checked anew; the plan stays on screen meanwhile.
  EXPECT_EQ(key_checks, 1);
  EXPECT_EQ(h.selecting().external_keys, ExternalKeyStatus::Present);
  // Looks for a selection screen that shows Checking and the applied plan at once. This proves the
  // plan stayed on screen while the key check ran again.
  bool saw_checking_with_plan = false;
  for (const testing::Delivery& delivery : *h.deliveries) {
    const auto* selecting = std::get_if<SelectingState>(&delivery.state->content);
    if (selecting != nullptr && selecting->external_keys == ExternalKeyStatus::Checking &&
        selecting->org_preparation && selecting->org_preparation->applied) {
      saw_checking_with_plan = true;
    }
  }
  EXPECT_TRUE(saw_checking_with_plan);
}

// Refused with no sides chosen, with only a source, and with a git target. The final empty
// deliveries show the refusals published nothing.
TEST(WorkflowOrgPreparation, IsRefusedWithoutTwoOrgsOnTheSelectionScreen) {
  Harness h;
  h.load_orgs({org("Dev"), org("Prod")});
  // No sides chosen yet.
  EXPECT_EQ(h.engine->inspect_org_preparation(), std::nullopt);
  (void)h.engine->select_source_endpoint(org_request("Dev"));
  h.drain();
  EXPECT_EQ(h.engine->apply_org_preparation(), std::nullopt);
  // A repository as target.
  GitBranch branch;
  branch.name = "main";
  h.engine->select_target_endpoint(GitEndpoint{"/repo", branch});
  h.drain();
  h.deliveries->clear();
  EXPECT_EQ(h.engine->inspect_org_preparation(), std::nullopt);
  EXPECT_EQ(h.engine->apply_org_preparation(), std::nullopt);
  h.drain();
  EXPECT_TRUE(h.deliveries->empty());
}

TEST(WorkflowOrgPreparation, AFailureShowsItsRedactedTextAndNoPlan) {
  Harness h;
  choose_org_pair(h);
  h.app->on_prepare_orgs =
      [](bool, std::string_view, std::string_view,
         const concurrency::CancellationProbe&) -> testing::ScriptedApp::Prepared {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "The secret describe failed."));
  };
  ASSERT_TRUE(h.engine->inspect_org_preparation());
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(h.selecting().error_message, "The <redacted> describe failed.");
  // A failed preparation leaves no plan on screen, only the redacted message.
  EXPECT_EQ(h.selecting().org_preparation, nullptr);
}

TEST(WorkflowOrgPreparation, CancelAndANewSourceMakeTheResultStale) {
  // Runs once with a cancel and once with a change of source. Either must make the finished
  // preparation's result stale.
  for (const bool cancel : {true, false}) {
    Harness h;
    choose_org_pair(h);
    h.app->on_prepare_orgs =
        [](bool apply, std::string_view, std::string_view,
           const concurrency::CancellationProbe&) -> testing::ScriptedApp::Prepared {
      return preparation_plan(apply);
    };
    const auto id = h.engine->apply_org_preparation();
    ASSERT_TRUE(id);
    // The work runs, its completion waits on the UI dispatcher.
    while (h.background->pending() == 0 && h.cleanup->run_next()) {
    }
    h.background->run_next();
    if (cancel) {
      EXPECT_TRUE(h.engine->cancel_operation(*id));
    } else {
      (void)h.engine->select_source_endpoint(org_request("Other"));
    }
    h.drain();
    ASSERT_EQ(h.kind(), StateKind::Selecting);
    // A stale result publishes no plan. Only the cancel path shows a message.
    EXPECT_EQ(h.selecting().org_preparation, nullptr) << cancel;
    if (cancel) {
      EXPECT_EQ(h.selecting().error_message, "Preparing the orgs was cancelled.");
    }
  }
}

} // namespace
} // namespace quillmark::workflow
