// Removal of the temporary metadata of earlier comparisons, and what happens when it fails.
#include <algorithm>
#include <stdexcept>

#include "logging/session_logger.h"
#include "workflow/failure_texts.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// Keeps the first occurrence of each comparison in place.
ComparisonList without_duplicates(const ComparisonList& comparisons) {
  // Null entries are dropped as well. The linear search keeps the first-seen order, e.g. [a, b, a,
  // null] becomes [a, b].
  ComparisonList unique;
  for (const auto& comparison : comparisons) {
    if (comparison && std::ranges::find(unique, comparison) == unique.end()) {
      unique.push_back(comparison);
    }
  }
  return unique;
}

} // namespace

ComparisonList WorkflowEngine::collect_comparisons_for_cleanup(EngineState& state, bool force) {
  ComparisonList collected;
  // The target fix ledger is cleared on every collection, even when nothing is collected.
  state.target_fix_ledger.reset();
  if (state.pending_comparison) {
    // The pending comparison is moved out and the member reset, so the same one can never be
    // collected twice.
    collected.push_back(std::move(state.pending_comparison));
    state.pending_comparison.reset();
  }
  if (state.active_comparison) {
    std::shared_ptr<comparison::ComparisonSession> active = std::move(state.active_comparison);
    state.active_comparison.reset();
    // A running deploy removes the temporary metadata of its comparison itself.
    const bool owned_by_deploy =
        state.current_operation == OperationKind::Deploy && state.deploy_owns_cleanup && !force;
    // `force` overrides the deploy's ownership, so a surfaced failure also collects a comparison a
    // running deploy would have cleaned.
    if (!owned_by_deploy) {
      collected.push_back(std::move(active));
    }
  }
  // Pending and active may be the same session, hence the deduplication.
  return without_duplicates(collected);
}

CleanupOutcome WorkflowEngine::run_cleanup(const ComparisonList& comparisons) {
  CleanupOutcome outcome;
  // Each unique comparison is tried once, and every failing one lands in `remaining`. The first
  // failure becomes outcome.failure; later failures only add their non-blank messages to it.
  // Example: a fails ["x"] and b fails ["y"], giving remaining [a, b] and messages ["x", "y"].
  for (const auto& comparison : without_duplicates(comparisons)) {
    std::optional<app_ports::WorkflowError> failure = comparison->clean_up_temporary_metadata();
    if (!failure) {
      continue;
    }
    outcome.remaining.push_back(comparison);
    if (!outcome.failure) {
      outcome.failure = std::move(failure);
      continue;
    }
    for (const std::string& text : failure->messages) {
      app_ports::push_nonblank_message(outcome.failure->messages, text);
    }
  }
  return outcome;
}

void WorkflowEngine::retain_failed_cleanup(const CleanupOutcome& outcome) {
  // Nothing failed, so nothing is deferred and the lock is not taken.
  if (outcome.remaining.empty()) {
    return;
  }
  {
    std::scoped_lock lock(state_mutex_);
    if (!state_.closed) {
      for (const auto& comparison : outcome.remaining) {
        // deferred_cleanup never holds the same comparison twice.
        if (std::ranges::find(state_.deferred_cleanup, comparison) ==
            state_.deferred_cleanup.end()) {
          state_.deferred_cleanup.push_back(comparison);
        }
      }
      // While the workflow is open, the deferred list is the only retry path.
      return;
    }
  }
  // Nobody is left to retry later once the workflow is closed: one more attempt, unreported.
  (void)run_cleanup(outcome.remaining);
}

void WorkflowEngine::surface_cleanup_failure(CleanupOutcome outcome, OperationId id) {
  // Deferring happens before the precondition check and the UI hand-off. A throw or a refused task
  // therefore still leaves the failed comparisons queued.
  retain_failed_cleanup(outcome);
  if (!outcome.failure) {
    throw std::logic_error("a surfaced clean-up outcome has no failure");
  }
  auto self = shared_from_this();
  // A refused task leaves the failed comparisons deferred and the screen unchanged.
  (void)ui_->execute([self, id, outcome = std::move(outcome)] {
    std::string details = self->failure_details_text(*outcome.failure);
    ComparisonList batch = outcome.remaining;
    Notification notification;
    {
      std::scoped_lock lock(self->state_mutex_);
      if (!self->is_current(self->state_, id)) {
        return;
      }
      // The current operation ends: the generation moves on and its token is cancelled. A forced
      // collection then gathers every comparison still held, a deploy's included.
      ++self->state_.generation;
      cancel_and_drop(self->state_.operation_token);
      ComparisonList collected = self->collect_comparisons_for_cleanup(self->state_, true);
      batch.insert(batch.end(), collected.begin(), collected.end());
      batch = without_duplicates(batch);
      self->state_.current_operation = OperationKind::Idle;
      self->state_.deploy_owns_cleanup = false;
      self->logger_->log_failure(details);
      self->logger_->log_operation_cancelled();
      notification = self->replace_published_state(
          self->state_, WorkflowState{ErrorState{std::string(kCleanupFailedText), details}});
    }
    self->deliver_state_notification(notification);
    // With no remaining comparisons and nothing collected, only the error screen changes.
    if (batch.empty()) {
      return;
    }
    // The retry runs through run_with_fallback on the clean-up executor. Afterwards only
    // comparisons in this batch that now succeeded leave the deferred list. Those failing again
    // stay there via retain_failed_cleanup, with no new error screen.
    self->run_with_fallback(*self->cleanup_, [self, batch = std::move(batch)] {
      CleanupOutcome retry = self->run_cleanup(batch);
      {
        std::scoped_lock lock(self->state_mutex_);
        std::erase_if(self->state_.deferred_cleanup, [&](const auto& comparison) {
          return std::ranges::find(batch, comparison) != batch.end() &&
                 std::ranges::find(retry.remaining, comparison) == retry.remaining.end();
        });
      }
      self->retain_failed_cleanup(retry);
    });
  });
}

} // namespace quillmark::workflow
