// What the background steps of the deploy road share: their start under the lock, their hand-
// over to the background executor, and their failure, which takes the comparison's temporary
// metadata with it (and, for a step cancelled part way, tells what it changed already).
#include "logging/session_logger.h"
#include "workflow/deploy_rules.h"
#include "workflow/failure_texts.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

// False means the id is no longer current and the caller must stop. Only a current step can claim
// the cleanup of the active comparison's temporary metadata.
bool WorkflowEngine::take_on_step(OperationId id, bool owns_cleanup) {
  std::scoped_lock lock(state_mutex_);
  if (!is_current(state_, id)) {
    return false;
  }
  if (owns_cleanup) {
    state_.deploy_owns_cleanup = true;
  }
  return true;
}

// True only when a newer operation replaced this one while the same comparison is still active.
// Failures in that case belong to the successor.
bool WorkflowEngine::stale_while_active(
    OperationId id, const std::shared_ptr<comparison::ComparisonSession>& session) {
  std::scoped_lock lock(state_mutex_);
  return !is_current(state_, id) && state_.active_comparison == session;
}

void WorkflowEngine::fail_deploy_step(OperationId id,
                                      const std::shared_ptr<comparison::ComparisonSession>& session,
                                      app_ports::WorkflowError error) {
  // Cleanup runs before the failure is published. A cleanup that fails is kept for a later
  // attempt, and its messages are added to the error's messages, skipping blank ones.
  CleanupOutcome outcome = run_cleanup({session});
  retain_failed_cleanup(outcome);
  if (outcome.failure) {
    for (const std::string& message : outcome.failure->messages) {
      app_ports::push_nonblank_message(error.messages, message);
    }
  }
  // Only a cancellation that carries two or more messages is amended; with fewer, the bare
  // cancelled screen stays.
  if (error.kind == app_ports::WorkflowErrorKind::Cancelled && error.messages.size() >= 2) {
    amend_cancelled_screen(id, error);
  }
  fail_operation(id, std::move(error), session);
}

void WorkflowEngine::amend_cancelled_screen(OperationId id, app_ports::WorkflowError error) {
  auto self = shared_from_this();
  // A refused task leaves the bare cancelled screen, which is what the user saw until now.
  (void)ui_->execute([self, id, error = std::move(error)] {
    // The screen is described before the lock is taken.
    FailureScreen screen = self->describe_failure_screen(error);
    Notification notification;
    {
      std::scoped_lock lock(self->state_mutex_);
      EngineState& state = self->state_;
      // Only the screen of the cancellation that stopped this step, nothing begun since.
      if (state.closed || state.generation != id + 1 ||
          state.current_operation != OperationKind::Idle) {
        return;
      }
      const auto* shown = std::get_if<ErrorState>(&state.published->content);
      // Replaces only a bare cancelled screen without details, and only with a screen that has
      // details.
      if (shown == nullptr || shown->message != kOperationCancelledText || shown->details ||
          !screen.details) {
        return;
      }
      self->logger_->log_failure(*screen.details);
      notification = self->replace_published_state(
          state, WorkflowState{ErrorState{std::move(screen.message), std::move(screen.details)}});
    }
    // The notification is delivered after the lock is released.
    self->deliver_state_notification(notification);
  });
}

void WorkflowEngine::submit_deploy_step(OperationId id,
                                        std::shared_ptr<comparison::ComparisonSession> session,
                                        std::string_view refusal_text, EscapedFailure on_escape,
                                        Work work) {
  auto self = shared_from_this();
  // The work runs with a cancellation probe for this id. A WorkflowError escapes unchanged, a
  // std::exception becomes an internal failure carrying its what() text, and anything else becomes
  // one with no text.
  std::optional<Task> refused = background_->execute([self, id, session, on_escape,
                                                      work = std::move(work)]() mutable {
    // An escaping failure takes the same road as a failed step, comparison included.
    std::optional<app_ports::WorkflowError> escaped;
    try {
      std::unique_ptr<concurrency::CancellationProbe> probe =
          self->background_cancellation_probe(id);
      work(*probe);
    } catch (const app_ports::WorkflowError& error) {
      escaped = error;
    } catch (const std::exception& failure) {
      escaped = internal_failure_to_workflow_error(failure.what());
    } catch (...) {
      escaped = internal_failure_to_workflow_error(std::nullopt);
    }
    if (!escaped) {
      return;
    }
    // A superseded step's successor owns the screen and the comparison's files.
    if (on_escape == EscapedFailure::DroppedWhenStale && self->stale_while_active(id, session)) {
      return;
    }
    self->fail_deploy_step(id, session, std::move(*escaped));
  });
  // The task never ran, so the step fails here with refusal_text as an Operation error.
  if (refused) {
    fail_deploy_step(
        id, session,
        app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, refusal_text));
  }
}

void WorkflowEngine::start_listing_step(OperationId id,
                                        std::shared_ptr<comparison::ComparisonSession> session,
                                        ListingQuery query) {
  auto self = shared_from_this();
  submit_deploy_step(id, session, kDeploymentRejectedText, EscapedFailure::DroppedWhenStale,
                     [self, id, session, query = std::move(query)](
                         const concurrency::CancellationProbe& probe) mutable {
                       // A listing step never claims the comparison's cleanup.
                       if (!self->take_on_step(id, false)) {
                         return;
                       }
                       // The query either yields a completion task, which is posted under this id,
                       // or an error, which is dropped when a successor owns the same comparison.
                       std::expected<Task, app_ports::WorkflowError> completion = query(probe);
                       if (!completion) {
                         if (!self->stale_while_active(id, session)) {
                           self->fail_deploy_step(id, session, std::move(completion.error()));
                         }
                         return;
                       }
                       self->post_completion(id, std::move(*completion));
                     });
}

std::optional<OperationId> WorkflowEngine::begin_listing_step(OperationKind kind, DeployStep step) {
  std::optional<BegunOperation> begun = begin_operation(kind, false, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  auto self = shared_from_this();
  spawn_after_cleanup(std::move(*begun), [self, kind, id, step = std::move(step)]() mutable {
    // Every kind other than ListApexTests goes to the container matching.
    if (kind == OperationKind::ListApexTests) {
      self->start_list_apex_tests(id, std::move(step));
    } else {
      self->start_match_fls(id, std::move(step));
    }
  });
  return id;
}

} // namespace quillmark::workflow
