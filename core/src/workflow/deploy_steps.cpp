// What the background steps of the deploy road share: their start under the lock, their hand-
// over to the background executor, and their failure, which takes the comparison's temporary
// metadata with it.
#include "workflow/deploy_rules.h"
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

bool WorkflowEngine::stale_while_active(
    OperationId id, const std::shared_ptr<comparison::ComparisonSession>& session) {
  std::scoped_lock lock(state_mutex_);
  return !is_current(state_, id) && state_.active_comparison == session;
}

void WorkflowEngine::fail_deploy_step(OperationId id,
                                      const std::shared_ptr<comparison::ComparisonSession>& session,
                                      app_ports::WorkflowError error) {
  CleanupOutcome outcome = run_cleanup({session});
  retain_failed_cleanup(outcome);
  if (outcome.failure) {
    for (const std::string& message : outcome.failure->messages) {
      app_ports::push_nonblank_message(error.messages, message);
    }
  }
  fail_operation(id, std::move(error), session);
}

void WorkflowEngine::submit_deploy_step(OperationId id,
                                        std::shared_ptr<comparison::ComparisonSession> session,
                                        std::string_view refusal_text, Work work) {
  auto self = shared_from_this();
  std::optional<Task> refused =
      background_->execute([self, id, session, work = std::move(work)]() mutable {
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
        if (escaped) {
          self->fail_deploy_step(id, session, std::move(*escaped));
        }
      });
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
  submit_deploy_step(id, session, kDeploymentRejectedText,
                     [self, id, session, query = std::move(query)](
                         const concurrency::CancellationProbe& probe) mutable {
                       if (!self->take_on_step(id, false)) {
                         return;
                       }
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
    if (kind == OperationKind::ListApexTests) {
      self->start_list_apex_tests(id, std::move(step));
    } else {
      self->start_match_fls(id, std::move(step));
    }
  });
  return id;
}

} // namespace quillmark::workflow
