// The life of an operation: begin, clean-up before the work, background work, completion,
// failure, cancellation and close.
#include <stdexcept>

#include "cli/cli_response_cache.h"
#include "logging/session_logger.h"
#include "progress/progress_reporter.h"
#include "workflow/failure_texts.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// Fixed texts for refused or undispatched work and for cancellations, shown on error screens or as
// workflow-view notes.
constexpr std::string_view kBackgroundRejectedText = "Background executor rejected the task.";
constexpr std::string_view kUndispatchedText =
    "Could not publish workflow completion on the UI dispatcher.";
constexpr std::string_view kCancelledCleanupFailedText =
    "Operation cancelled, but temporary metadata cleanup failed.";
constexpr std::string_view kOrgLoginCancelledText =
    "The org login was cancelled. You can close the browser tab it opened.";
constexpr std::string_view kPreparationCancelledText = "Preparing the orgs was cancelled.";

} // namespace

// Starts a new operation whose id is the incremented generation. Returns nullopt when the workflow
// is closed, or when expected_id is given and another operation or cancel has already moved the
// generation on. Clean-up work is gathered into the returned batch, and the caller must pass it on
// to spawn_after_cleanup.
std::optional<BegunOperation>
WorkflowEngine::begin_operation(OperationKind kind, bool collect_comparisons, bool take_deferred,
                                std::optional<OperationId> expected_id) {
  BegunOperation begun;
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || (expected_id && *expected_id != state_.generation)) {
      return std::nullopt;
    }
    begun.id = ++state_.generation;
    progress_->set_operation_id(begun.id);
    logger_->log_operation_started(begun.id, *operation_kind_name(kind));
    // The cache reset receives true only for Compare operations.
    cli::reset_cli_response_cache(*cli_cache_, kind == OperationKind::Compare);
    if (take_deferred) {
      // Deferred clean-ups are taken only on request; the clear leaves the moved-from vector in a
      // known empty state.
      begun.cleanup_batch = std::move(state_.deferred_cleanup);
      state_.deferred_cleanup.clear();
    }
    // Either every comparison is collected for clean-up, or only the pending comparison is; the
    // pending slot is emptied in both cases.
    if (collect_comparisons) {
      ComparisonList collected = collect_comparisons_for_cleanup(state_, false);
      begun.cleanup_batch.insert(begun.cleanup_batch.end(), collected.begin(), collected.end());
    } else if (state_.pending_comparison) {
      begun.cleanup_batch.push_back(std::move(state_.pending_comparison));
      state_.pending_comparison.reset();
    }
    // Setting the superseded operation's token makes its probe answer cancelled, which stops
    // its child processes and its parallel work.
    cancel_and_drop(state_.operation_token);
    state_.operation_token = new_cancellation_token();
    state_.current_operation = kind;
    state_.deploy_owns_cleanup = false;
    notification = collect_state_notification(state_);
  }
  // The notification is posted only after the state lock is released.
  post_state_notification(std::move(notification));
  return begun;
}

// With nothing to clean, the continuation runs on the calling thread, but only if the operation is
// still current. Otherwise the clean-up runs through the clean-up executor first; if it fails, the
// operation fails with a Validation error holding the clean-up sentence plus each non-blank
// message, and the continuation never runs.
void WorkflowEngine::spawn_after_cleanup(BegunOperation begun, Task continuation) {
  const OperationId id = begun.id;
  if (begun.cleanup_batch.empty()) {
    {
      std::scoped_lock lock(state_mutex_);
      if (!is_current(state_, id)) {
        return;
      }
    }
    continuation();
    return;
  }
  auto self = shared_from_this();
  run_with_fallback(*cleanup_, [self, id, batch = std::move(begun.cleanup_batch),
                                continuation = std::move(continuation)]() mutable {
    CleanupOutcome outcome = self->run_cleanup(batch);
    // Every outcome goes through retain_failed_cleanup before the failure check.
    self->retain_failed_cleanup(outcome);
    if (outcome.failure) {
      app_ports::WorkflowError error = app_ports::new_workflow_error(
          app_ports::WorkflowErrorKind::Validation, kCleanupFailedText);
      for (const std::string& text : outcome.failure->messages) {
        app_ports::push_nonblank_message(error.messages, text);
      }
      self->fail_operation(id, std::move(error));
      return;
    }
    {
      std::scoped_lock lock(self->state_mutex_);
      if (!self->is_current(self->state_, id)) {
        return;
      }
    }
    continuation();
  });
}

// Tries the given executor, then the fallback runner, then runs the task inline on the calling
// thread, stopping at the first that accepts it. The guard also moves the task off the UI thread:
// if the executor runs it there, the task goes to the fallback and runs inline only when the
// fallback refuses.
void WorkflowEngine::run_with_fallback(Executor& executor, Task task) {
  auto self = shared_from_this();
  Task guard = [self, task = std::move(task)]() mutable {
    // Clean-up removes folders and may take long; the UI dispatcher would stall every
    // completion and notification behind it, so it runs there only without a fallback thread.
    if (self->ui_thread_check_()) {
      if (std::optional<Task> refused = self->fallback_->execute(std::move(task))) {
        (*refused)();
      }
      return;
    }
    task();
  };
  // execute hands the task back when it refuses it, which is what drives the next step of the
  // chain.
  std::optional<Task> refused = executor.execute(std::move(guard));
  if (refused) {
    refused = fallback_->execute(std::move(*refused));
  }
  if (refused) {
    (*refused)();
  }
}

// Runs the work on the background executor with a probe for id. A WorkflowError that escapes fails
// the operation as it is, a std::exception fails it as an Operation error with its what() text,
// and anything else fails it with the generic sentence. A refused submission fails the operation
// with refusal_text, or the default text when none is given.
void WorkflowEngine::submit_work(OperationId id, Work work,
                                 std::optional<std::string_view> refusal_text) {
  auto self = shared_from_this();
  std::optional<Task> refused = background_->execute([self, id, work = std::move(work)]() mutable {
    try {
      std::unique_ptr<concurrency::CancellationProbe> probe =
          self->background_cancellation_probe(id);
      work(*probe);
    } catch (const app_ports::WorkflowError& error) {
      self->fail_operation(id, error);
    } catch (const std::exception& failure) {
      self->fail_operation(id, internal_failure_to_workflow_error(failure.what()));
    } catch (...) {
      self->fail_operation(id, internal_failure_to_workflow_error(std::nullopt));
    }
  });
  if (refused) {
    fail_operation(id,
                   app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                 refusal_text.value_or(kBackgroundRejectedText)));
  }
}

void WorkflowEngine::post_completion(OperationId id, Task completion) {
  // A task handed back means the UI dispatcher refused it; the completion is then dropped and the
  // operation is marked as undispatched.
  if (ui_->execute(std::move(completion))) {
    fail_undispatched_completion(id);
  }
}

// A stale id gets a StaleOperationProbe. A current id gets a copy of its token, taken under the
// lock so the probe can outlive the state change, combined with the factory's extra probe when a
// factory is set.
std::unique_ptr<concurrency::CancellationProbe>
WorkflowEngine::background_cancellation_probe(OperationId id) {
  CancellationToken token;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return std::make_unique<StaleOperationProbe>();
    }
    if (!state_.operation_token) {
      // begin_operation always installs a token, so a current operation without one breaks an
      // invariant.
      throw std::logic_error("a current operation has no cancellation token");
    }
    token = *state_.operation_token;
  }
  std::unique_ptr<concurrency::CancellationProbe> extra =
      probe_factory_ ? probe_factory_() : nullptr;
  return std::make_unique<OperationProbe>(std::move(token), std::move(extra));
}

// Must be called with the state lock held. The token is reset without being cancelled, unlike
// cancel_and_drop, because the work has already ended.
void WorkflowEngine::finish_operation(EngineState& state) {
  state.operation_token.reset();
  state.current_operation = OperationKind::Idle;
  state.deploy_owns_cleanup = false;
  logger_->log_operation_finished();
  cli::reset_cli_response_cache(*cli_cache_, false);
}

// Shows the failure on the UI dispatcher; the screen text is built there, before the lock is
// taken. If the dispatcher refuses, the given comparison is cleaned through the clean-up chain and
// the operation is marked as undispatched.
void WorkflowEngine::fail_operation(OperationId id, app_ports::WorkflowError error,
                                    std::shared_ptr<comparison::ComparisonSession> comparison) {
  auto self = shared_from_this();
  std::optional<Task> refused = ui_->execute([self, id, error, comparison] {
    // Redaction runs through the facade, so it happens before the state is locked.
    FailureScreen screen = self->describe_failure_screen(error);
    Notification notification;
    {
      std::scoped_lock lock(self->state_mutex_);
      if (!self->is_current(self->state_, id)) {
        return;
      }
      // The comparison is cleared only when it is the same object as the failing one, so a newer
      // comparison held in either slot is kept.
      if (comparison && self->state_.active_comparison == comparison) {
        self->state_.active_comparison.reset();
      }
      if (comparison && self->state_.pending_comparison == comparison) {
        self->state_.pending_comparison.reset();
      }
      if (screen.details) {
        self->logger_->log_failure(*screen.details);
      }
      // A failed component load is marked as interrupted, as a cancelled one is.
      if (self->state_.current_operation == OperationKind::LoadComponents) {
        self->state_.listing_interrupted = true;
      }
      self->finish_operation(self->state_);
      notification = self->replace_published_state(
          self->state_,
          WorkflowState{ErrorState{std::move(screen.message), std::move(screen.details)}});
    }
    self->deliver_state_notification(notification);
  });
  if (!refused) {
    return;
  }
  // The UI task never ran, so the failing comparison's clean-up is started here; a clean-up
  // failure is reported against the same id.
  if (comparison) {
    run_with_fallback(*cleanup_, [self, id, comparison] {
      CleanupOutcome outcome = self->run_cleanup({comparison});
      if (outcome.failure) {
        self->surface_cleanup_failure(std::move(outcome), id);
      }
    });
  }
  fail_undispatched_completion(id);
}

// Holds the lock for the whole reset. Unlike finish_operation it cancels the token, because
// background work may still be running.
void WorkflowEngine::fail_undispatched_completion(OperationId id) {
  std::scoped_lock lock(state_mutex_);
  if (!is_current(state_, id)) {
    return;
  }
  cancel_and_drop(state_.operation_token);
  state_.current_operation = OperationKind::Idle;
  state_.deploy_owns_cleanup = false;
  logger_->log_operation_finished();
  cli::reset_cli_response_cache(*cli_cache_, false);
  // The UI dispatcher cannot deliver this notification; workflow/getState shows the state.
  (void)replace_published_state(state_,
                                WorkflowState{ErrorState{std::string(kUndispatchedText), {}}});
}

// Bumps the generation so that every completion of the cancelled operation becomes stale; the new
// value, cancel_id, later tells whether a clean-up failure may still be shown. Returns false when
// the workflow is closed or when operation_id no longer matches.
bool WorkflowEngine::cancel_operation(std::optional<OperationId> operation_id) {
  ComparisonList batch;
  Notification notification;
  OperationId cancel_id = 0;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || (operation_id && *operation_id != state_.generation)) {
      return false;
    }
    cancel_id = ++state_.generation;
    const OperationKind running = state_.current_operation;
    // Only the three listing kinds mark the listing as interrupted.
    if (running == OperationKind::LoadComponents || running == OperationKind::ImportManifest ||
        running == OperationKind::ImportSession) {
      state_.listing_interrupted = true;
    }
    progress_->set_operation_id(0);
    cli::reset_cli_response_cache(*cli_cache_, false);
    logger_->log_operation_cancelled();
    cancel_and_drop(state_.operation_token);
    batch = collect_comparisons_for_cleanup(state_, false);
    state_.current_operation = OperationKind::Idle;
    state_.deploy_owns_cleanup = false;
    // A cancelled org login or org preparation returns to the workflow view with a note; every
    // other cancellation shows the cancelled error screen.
    if (running == OperationKind::CreateOrgAlias) {
      notification = replace_published_state(
          state_, build_workflow_view(state_, std::string(kOrgLoginCancelledText)));
    } else if (running == OperationKind::PrepareOrgs) {
      notification = replace_published_state(
          state_, build_workflow_view(state_, std::string(kPreparationCancelledText)));
    } else {
      notification = replace_published_state(
          state_, WorkflowState{ErrorState{std::string(kOperationCancelledText), {}}});
    }
  }
  post_state_notification(std::move(notification));
  // Clean-up of the collected comparisons starts only after the lock is released and the
  // notification is posted.
  if (!batch.empty()) {
    run_cleanup_after_cancel(std::move(batch), cancel_id);
  }
  return true;
}

// A clean-up failure replaces the screen only while cancel_id is still current, so the screen of
// any operation begun later is never overwritten. The failure text is sanitized before the lock is
// taken.
void WorkflowEngine::run_cleanup_after_cancel(ComparisonList batch, OperationId cancel_id) {
  auto self = shared_from_this();
  run_with_fallback(*cleanup_, [self, batch = std::move(batch), cancel_id] {
    CleanupOutcome outcome = self->run_cleanup(batch);
    self->retain_failed_cleanup(outcome);
    if (!outcome.failure) {
      return;
    }
    std::string details = self->failure_details_text(*outcome.failure);
    Notification notification;
    {
      std::scoped_lock lock(self->state_mutex_);
      if (!self->is_current(self->state_, cancel_id)) {
        return;
      }
      self->logger_->log_failure(details);
      notification = self->replace_published_state(
          self->state_,
          WorkflowState{ErrorState{std::string(kCancelledCleanupFailedText), std::move(details)}});
    }
    self->post_state_notification(std::move(notification));
  });
}

// Runs once; later calls return at once. It makes every id stale, cancels both tokens, drops the
// listeners so no further notifications go out, and cleans every comparison and deferred clean-up.
// On the UI thread the clean-up goes through the clean-up chain; on any other thread it runs
// synchronously in the caller. Failures are only retained, and nothing is published.
void WorkflowEngine::close_workflow() {
  ComparisonList batch;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return;
    }
    state_.closed = true;
    ++state_.generation;
    ++state_.revision;
    cancel_and_drop(state_.operation_token);
    cancel_and_drop(state_.key_check_token);
    batch = collect_comparisons_for_cleanup(state_, false);
    batch.insert(batch.end(), state_.deferred_cleanup.begin(), state_.deferred_cleanup.end());
    state_.deferred_cleanup.clear();
    state_.listeners.clear();
    state_.current_operation = OperationKind::Idle;
    logger_->log_operation_cancelled();
    state_.deploy_owns_cleanup = false;
  }
  if (batch.empty()) {
    return;
  }
  auto self = shared_from_this();
  Task cleanup = [self, batch = std::move(batch)] {
    self->retain_failed_cleanup(self->run_cleanup(batch));
  };
  if (ui_thread_check_()) {
    run_with_fallback(*cleanup_, std::move(cleanup));
  } else {
    cleanup();
  }
}

} // namespace quillmark::workflow
