// The deploy request on the review screen and the branching that follows it: the Apex test
// screen, the container screen, or the deployment at once.
#include "deploy_run/deploy_checks.h"
#include "workflow/deploy_rules.h"
#include "workflow/scenario_preselection.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

// Returns the id of the operation it begins. Returns nullopt when the request is refused or when
// it ends on a screen: the error screen, or the review screen again.
std::optional<OperationId> WorkflowEngine::begin_deploy(ComponentKeySet selected, FlsMode fls_mode,
                                                        DeployMode deploy_mode) {
  std::shared_ptr<comparison::ComparisonSession> session;
  {
    // The lock is held only to read the state and copy the session pointer; everything after it
    // runs unlocked.
    std::scoped_lock lock(state_mutex_);
    // A closed engine or a running operation refuses the request without publishing anything.
    if (state_.closed || state_.current_operation != OperationKind::Idle) {
      return std::nullopt;
    }
    // The session is taken only when the review screen is shown and its session is still the
    // active comparison; otherwise the error screen follows.
    const auto* reviewing = std::get_if<ReviewingState>(&state_.published->content);
    if (reviewing != nullptr && state_.active_comparison &&
        reviewing->session == state_.active_comparison) {
      session = reviewing->session;
    }
  }
  if (!session) {
    publish_error_screen(kNoDeploySessionText);
    return std::nullopt;
  }
  ComponentKeySet deployable = deployable_selection(session->rows(), selected, fls_mode);
  if (deployable.empty()) {
    // The review screen is rebuilt from fresh rows, with the error text and the preselection of
    // any pending imported scenario.
    ReviewingState review;
    review.session = session;
    review.rows = session->snapshot_rows();
    review.error_message = std::string(kNothingDeployableText);
    std::optional<PendingScenario> scenario =
        with_locked_state([](EngineState& state) { return state.pending_scenario; });
    review.scenario_preselection = build_scenario_preselection(scenario, review.rows);
    publish_state(WorkflowState{std::move(review)});
    return std::nullopt;
  }
  // Data records travel through a transfer this build does not have; deploying them as metadata
  // would fail row by row after everything else had reached the org.
  if (selection_holds_revenue_cloud(session->rows(), deployable)) {
    publish_error_screen(kRevenueCloudDeployText);
    return std::nullopt;
  }
  // The previous pending deployment is replaced whole; the tests and containers start absent.
  with_locked_state([&](EngineState& state) {
    state.pending_deployment =
        PendingDeployment{deployable, fls_mode, deploy_mode, std::nullopt, std::nullopt};
    // Fixes made earlier for this comparison are part of what this deployment decided.
    const std::optional<TargetFixLedger>& ledger = state.target_fix_ledger;
    // A ledger from another comparison's session number is ignored, and target_health stays
    // absent.
    if (ledger && ledger->session_number == session->contents().session_number) {
      state.pending_deployment->target_health =
          TargetHealthFixed{ledger->lines, ledger->deleted, {}};
    }
  });
  // The rules wait for the screen that confirms the mode when one follows.
  if (!needs_apex_test_selection(*session, deployable) &&
      !needs_fls_containers(*session, deployable, fls_mode)) {
    // A refusal publishes the error after the pending deployment was already recorded.
    if (const auto refusal = deploy_run::check_deploy_mode(*session, deploy_mode, deployable)) {
      publish_error_screen(*refusal);
      return std::nullopt;
    }
  }
  DeployStep step{std::move(session), std::move(deployable), fls_mode, deploy_mode, {}, {}};
  // Changed, deployable bundle records first need a target health check: a CheckTargetHealth
  // operation begins, and its id is returned. The check itself starts in the background after
  // cleanup.
  if (selection_holds_bundle_records(step.session->rows(), step.selected)) {
    std::optional<BegunOperation> begun =
        begin_operation(OperationKind::CheckTargetHealth, false, false, std::nullopt);
    if (!begun) {
      return std::nullopt;
    }
    const OperationId id = begun->id;
    // The shared pointer keeps the engine alive until the spawned task has run.
    auto self = shared_from_this();
    spawn_after_cleanup(std::move(*begun), [self, id, step = std::move(step)]() mutable {
      self->start_target_health_check(id, std::move(step), {}, false);
    });
    return id;
  }
  return proceed_after_target_health(std::move(step));
}

// Order: the Apex test screen, then the container screen, then the mode check and the deployment.
// Each screen starts its own listing operation.
std::optional<OperationId> WorkflowEngine::proceed_after_target_health(DeployStep step) {
  if (needs_apex_test_selection(*step.session, step.selected)) {
    return begin_listing_step(OperationKind::ListApexTests, std::move(step));
  }
  if (needs_fls_containers(*step.session, step.selected, step.fls_mode)) {
    return begin_listing_step(OperationKind::MatchFls, std::move(step));
  }
  // Checked again here, so steps that come back from the target health check also pass the mode
  // check before any Deploy operation begins.
  if (const auto refusal =
          deploy_run::check_deploy_mode(*step.session, step.deploy_mode, step.selected)) {
    publish_error_screen(*refusal);
    return std::nullopt;
  }
  return begin_deployment(std::move(step));
}

std::optional<OperationId> WorkflowEngine::begin_deployment(DeployStep step) {
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::Deploy, false, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  // The deploying screen is published before the background work is spawned, so it shows even
  // while cleanup runs first.
  publish_state(WorkflowState{DeployingState{step.session, step.selected, step.fls_mode,
                                             step.deploy_mode, step.apex_tests}});
  auto self = shared_from_this();
  spawn_after_cleanup(std::move(*begun), [self, id, step = std::move(step)]() mutable {
    self->start_deployment(id, std::move(step));
  });
  return id;
}

} // namespace quillmark::workflow
