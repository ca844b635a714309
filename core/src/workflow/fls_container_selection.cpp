// The container screen: the target's permission sets and profiles on offer for the access
// that travels with a deployment, and the user's choice, which starts the deployment.
#include "deploy_run/deploy_checks.h"
#include "workflow/deploy_rules.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

// Runs container matching as a listing step on the step's comparison session. The background part
// only matches; on success it returns a task that hands the step and the found containers to
// complete_match_fls, and a failed match is returned unchanged for start_listing_step to handle.
void WorkflowEngine::start_match_fls(OperationId id, DeployStep step) {
  auto self = shared_from_this();
  // The session pointer is copied out first because the lambda capture moves step, which would
  // leave step.session empty.
  std::shared_ptr<comparison::ComparisonSession> session = step.session;
  start_listing_step(
      id, std::move(session),
      [self, id, step = std::move(step)](const concurrency::CancellationProbe& probe) mutable
      -> std::expected<Task, app_ports::WorkflowError> {
        auto matched = self->app_->match_fls_containers(*step.session, step.selected, probe);
        if (!matched) {
          return std::unexpected(std::move(matched.error()));
        }
        return Task([self, id, step = std::move(step), containers = std::move(*matched)]() mutable {
          self->complete_match_fls(id, std::move(step), std::move(containers));
        });
      });
}

void WorkflowEngine::complete_match_fls(OperationId id, DeployStep step,
                                        std::vector<app_ports::FlsContainerOption> containers) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    // A completion whose operation is no longer current, because a cancel or another operation
    // came first, is dropped without touching the state.
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    SelectingFlsContainersState screen;
    // Scenario fields are filled only while a scenario is pending; unmatched containers are worked
    // out against the containers just found.
    if (state_.pending_scenario) {
      screen.scenario_deploy_mode = state_.pending_scenario->deploy_mode;
      if (const auto& named = state_.pending_scenario->containers) {
        screen.scenario_containers = *named;
        screen.scenario_unmatched_containers = unmatched_scenario_containers(*named, containers);
      }
    }
    // The rows are snapshotted before the session is moved into the screen, while step.session is
    // still valid.
    screen.rows = step.session->snapshot_rows();
    screen.session = std::move(step.session);
    screen.selected = std::move(step.selected);
    screen.fls_mode = step.fls_mode;
    screen.deploy_mode = step.deploy_mode;
    screen.apex_tests = std::move(step.apex_tests);
    screen.containers = std::move(containers);
    notification = replace_published_state(state_, WorkflowState{std::move(screen)});
  }
  // The notification is delivered only after the state lock is released.
  deliver_state_notification(notification);
}

// Rebuilds the deploy step from the published container screen. Returns nullopt when the workflow
// is closed, when that screen is missing or its session is no longer the active comparison (an
// error screen is published), or when the deploy mode is refused.
std::optional<OperationId>
WorkflowEngine::confirm_fls_containers(std::set<PermissionContainerRef> containers,
                                       std::optional<DeployMode> deploy_mode) {
  std::optional<DeployStep> step;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return std::nullopt;
    }
    const auto* screen = std::get_if<SelectingFlsContainersState>(&state_.published->content);
    if (screen != nullptr && screen->session && screen->session == state_.active_comparison) {
      step = DeployStep{screen->session,     screen->selected,   screen->fls_mode,
                        screen->deploy_mode, screen->apex_tests, std::nullopt};
    }
  }
  if (!step) {
    publish_error_screen(kNoDeploySessionText);
    return std::nullopt;
  }
  // An omitted deploy mode keeps the mode the screen already held.
  step->deploy_mode = deploy_mode.value_or(step->deploy_mode);
  if (const auto refusal =
          deploy_run::check_deploy_mode(*step->session, step->deploy_mode, step->selected)) {
    publish_error_screen(*refusal);
    return std::nullopt;
  }
  // The choice is passed on as made: the deploy run decides what to do with a container the
  // screen did not offer.
  step->containers = std::move(containers);
  // Copies the chosen containers and mode into a pending deployment, when one exists, so it
  // matches the deployment that is about to begin.
  with_locked_state([&](EngineState& state) {
    if (state.pending_deployment) {
      state.pending_deployment->containers = step->containers;
      state.pending_deployment->deploy_mode = step->deploy_mode;
    }
  });
  return begin_deployment(std::move(*step));
}

} // namespace quillmark::workflow
