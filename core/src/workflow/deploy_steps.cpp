// What the background steps of the deploy road share: their start under the lock, their hand-
// over to the background executor, and their failure, which takes the comparison's temporary
// metadata with it.
#include "workflow/failure_texts.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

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

bool WorkflowEngine::stale_while_active(OperationId id,
                                        const std::shared_ptr<app::ComparisonSession>& session) {
  std::scoped_lock lock(state_mutex_);
  return !is_current(state_, id) && state_.active_comparison == session;
}

void WorkflowEngine::fail_deploy_step(OperationId id,
                                      const std::shared_ptr<app::ComparisonSession>& session,
                                      app::WorkflowError error) {
  CleanupOutcome outcome = run_cleanup({session});
  retain_failed_cleanup(outcome);
  if (outcome.failure) {
    for (const std::string& message : outcome.failure->messages) {
      app::push_nonblank_message(error.messages, message);
    }
  }
  fail_operation(id, std::move(error), session);
}

void WorkflowEngine::submit_deploy_step(OperationId id,
                                        std::shared_ptr<app::ComparisonSession> session,
                                        std::string_view refusal_text, Work work) {
  auto self = shared_from_this();
  std::optional<Task> refused =
      background_->execute([self, id, session, work = std::move(work)]() mutable {
        // An escaping failure takes the same road as a failed step, comparison included.
        std::optional<app::WorkflowError> escaped;
        try {
          std::unique_ptr<concurrency::CancellationProbe> probe =
              self->background_cancellation_probe(id);
          work(*probe);
        } catch (const app::WorkflowError& error) {
          escaped = error;
        } catch (const std::exception& failure) {
          escaped = internal_failure_to_workflow_error(failure.what());
        } catch (...) {
          escaped = internal_failure_to_workflow_error(std::nullopt);
        }
        if (escaped) {
          self->fail_deploy_step(id, session, std::move(*escaped));
        }
      });
  if (refused) {
    fail_deploy_step(id, session,
                     app::new_workflow_error(app::WorkflowErrorKind::Operation, refusal_text));
  }
}

} // namespace quillmark::workflow
