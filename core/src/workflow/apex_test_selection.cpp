// The Apex test screen: the listing of the classes on offer, and the user's choice, which leads
// on to the container screen or the deployment.
#include <algorithm>

#include "deploy_run/deploy_checks.h"
#include "workflow/deploy_rules.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

// `session` is copied out of the step before the call, because the worker lambda's init-capture
// moves `step` in the same argument list. The order of argument evaluation would otherwise be able
// to leave a moved-from session.
void WorkflowEngine::start_list_apex_tests(OperationId id, DeployStep step) {
  auto self = shared_from_this();
  std::shared_ptr<comparison::ComparisonSession> session = step.session;
  start_listing_step(
      id, std::move(session),
      [self, id, step = std::move(step)](const concurrency::CancellationProbe& probe) mutable
      -> std::expected<Task, app_ports::WorkflowError> {
        // Runs on the listing step's worker under its cancellation probe; a listing error goes
        // back to start_listing_step unchanged.
        auto listed = self->app_->list_apex_tests(*step.session, step.selected, probe);
        if (!listed) {
          return std::unexpected(std::move(listed.error()));
        }
        // On success the work only builds a Task; running that Task is what calls
        // complete_list_apex_tests with the candidates.
        return Task([self, id, step = std::move(step), candidates = std::move(*listed)]() mutable {
          self->complete_list_apex_tests(id, std::move(step), std::move(candidates));
        });
      });
}

void WorkflowEngine::complete_list_apex_tests(OperationId id, DeployStep step,
                                              std::vector<app_ports::TestCandidate> candidates) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    // A stale id drops the candidates without touching the operation or the screen.
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    std::optional<DeployMode> scenario_deploy_mode;
    if (state_.pending_scenario) {
      scenario_deploy_mode = state_.pending_scenario->deploy_mode;
      // With a scenario test list, every candidate's preselected flag is overwritten, not just
      // set. Example: chosen {"A"} over candidates A and B gives A true and B false. Without a
      // list, the flags stay as listed.
      if (const auto& chosen = state_.pending_scenario->apex_tests) {
        for (app_ports::TestCandidate& candidate : candidates) {
          candidate.preselected =
              std::find(chosen->begin(), chosen->end(), candidate.name) != chosen->end();
        }
      }
    }
    SelectingTestsState screen;
    // The rows are snapshotted while step.session is still valid, before it is moved into the
    // screen.
    screen.rows = step.session->snapshot_rows();
    screen.session = std::move(step.session);
    screen.selected = std::move(step.selected);
    screen.fls_mode = step.fls_mode;
    screen.deploy_mode = step.deploy_mode;
    screen.scenario_deploy_mode = scenario_deploy_mode;
    screen.candidates = std::move(candidates);
    // The notification is only built under the lock and delivered after it is released.
    notification = replace_published_state(state_, WorkflowState{std::move(screen)});
  }
  deliver_state_notification(notification);
}

// Works on a copy of the test screen taken under the lock. The copy is taken only while that
// screen is published and its session is the active comparison, so a stale confirmation finds no
// screen.
std::optional<OperationId> WorkflowEngine::confirm_tests(std::vector<std::string> tests,
                                                         std::optional<DeployMode> deploy_mode) {
  std::optional<SelectingTestsState> screen;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return std::nullopt;
    }
    const auto* selecting = std::get_if<SelectingTestsState>(&state_.published->content);
    if (selecting != nullptr && selecting->session &&
        selecting->session == state_.active_comparison) {
      screen = *selecting;
    }
  }
  if (!screen) {
    publish_error_screen(kNoDeploySessionText);
    return std::nullopt;
  }
  // An explicit mode overrides the one the screen was opened with.
  const DeployMode mode = deploy_mode.value_or(screen->deploy_mode);
  const bool containers_follow =
      needs_fls_containers(*screen->session, screen->selected, screen->fls_mode);
  // The container screen confirms the mode again, so its rules wait for it.
  if (!containers_follow) {
    // A refusal is shown as an error screen and no operation starts.
    if (const auto refusal =
            deploy_run::check_deploy_mode(*screen->session, mode, screen->selected)) {
      publish_error_screen(*refusal);
      return std::nullopt;
    }
  }
  std::optional<std::vector<std::string>> chosen;
  // An empty list leaves `chosen` as nothing rather than an empty set. A single name not among the
  // candidates rejects the whole request with nullopt, before any state is changed.
  if (!tests.empty()) {
    for (const std::string& name : tests) {
      const bool offered = std::any_of(
          screen->candidates.begin(), screen->candidates.end(),
          [&](const app_ports::TestCandidate& candidate) { return candidate.name == name; });
      if (!offered) {
        return std::nullopt;
      }
    }
    chosen = std::move(tests);
  }
  // Records the tests and mode on a pending deployment, if one exists.
  with_locked_state([&](EngineState& state) {
    if (state.pending_deployment) {
      state.pending_deployment->apex_tests = chosen;
      state.pending_deployment->deploy_mode = mode;
    }
  });
  // The containers field starts empty; it is left for the container step.
  DeployStep step{screen->session,   std::move(screen->selected),
                  screen->fls_mode,  mode,
                  std::move(chosen), std::nullopt};
  if (!containers_follow) {
    return begin_deployment(std::move(step));
  }
  // A MatchFls listing step follows, whose container screen confirms the mode again.
  return begin_listing_step(OperationKind::MatchFls, std::move(step));
}

} // namespace quillmark::workflow
