// Operation `checkTargetHealth`: the health check of the target before product-bundle records
// are deployed, and its two endings, the next deploy step or the targetHealth screen.
#include "logging/session_logger.h"
#include "workflow/deploy_rules.h"
#include "workflow/failure_texts.h"
#include "workflow/target_health.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

using bundle_transfer::FindingKind;

// Each finding adds to at most one kind counter. The fixable count is taken separately, so a
// duplicate that can be fixed counts in both.
logging::TargetHealthCounts count_findings(const bundle_transfer::TargetFixPlan& plan) {
  logging::TargetHealthCounts counts;
  counts.dependents = plan.dependents;
  for (const bundle_transfer::TargetFinding& finding : plan.findings) {
    counts.unfixable += finding.kind == FindingKind::unfixable ? 1 : 0;
    counts.duplicates += finding.kind == FindingKind::duplicate ? 1 : 0;
    counts.missing_catalogs += finding.kind == FindingKind::missingCatalog ? 1 : 0;
    counts.fixable += finding.fixable ? 1 : 0;
  }
  return counts;
}

} // namespace

std::uint64_t WorkflowEngine::deleted_by_fixes_of(const comparison::ComparisonSession& session) {
  std::scoped_lock lock(state_mutex_);
  const std::optional<TargetFixLedger>& ledger = state_.target_fix_ledger;
  // A ledger from another comparison counts as no deletions. Example: a ledger for session 3 gives
  // 0 while session 4 is checked.
  if (!ledger || ledger->session_number != session.contents().session_number) {
    return 0;
  }
  return total_deleted(ledger->deleted);
}

std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>
WorkflowEngine::check_target_health(const DeployStep& step,
                                    const concurrency::CancellationProbe& probe) {
  std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError> plan;
  // A broken invariant inside the check fails it like any failure, so the note about records
  // already deleted still reaches the user.
  try {
    plan = app_->plan_target_fix(*step.session, step.selected, probe);
  } catch (const std::exception& failure) {
    plan = std::unexpected(internal_failure_to_workflow_error(failure.what()));
  } catch (...) {
    plan = std::unexpected(internal_failure_to_workflow_error(std::nullopt));
  }
  // Only a plan that succeeds is logged.
  if (plan) {
    logger_->log_target_health_check(count_findings(*plan));
  }
  return plan;
}

void WorkflowEngine::start_target_health_check(OperationId id, DeployStep step,
                                               std::vector<std::string> refusals, bool recheck) {
  auto self = shared_from_this();
  std::shared_ptr<comparison::ComparisonSession> session = step.session;
  start_listing_step(id, std::move(session),
                     [self, id, step = std::move(step), refusals = std::move(refusals),
                      recheck](const concurrency::CancellationProbe& probe) mutable
                     -> std::expected<Task, app_ports::WorkflowError> {
                       // The deletions are read before the check runs, so a failure can report the
                       // records the earlier fixes already removed.
                       const std::uint64_t deleted = self->deleted_by_fixes_of(*step.session);
                       auto plan = self->check_target_health(step, probe);
                       if (!plan) {
                         // The note is added only when the count is not 0, and it goes after the
                         // failure's own messages.
                         if (auto note = deleted_before_failure_note(deleted)) {
                           plan.error().messages.push_back(std::move(*note));
                         }
                         return std::unexpected(std::move(plan.error()));
                       }
                       // When there are no findings and this is not a recheck, the screen is
                       // skipped and the next deploy step follows. A recheck always shows the
                       // screen, even with no findings.
                       if (plan->findings.empty() && !recheck) {
                         return Task([self, id, step = std::move(step)]() mutable {
                           self->proceed_without_findings(id, std::move(step));
                         });
                       }
                       return Task([self, id, step = std::move(step), plan = std::move(*plan),
                                    refusals = std::move(refusals)]() mutable {
                         self->publish_target_health(id, std::move(step), std::move(plan),
                                                     std::move(refusals));
                       });
                     });
}

void WorkflowEngine::proceed_without_findings(OperationId id, DeployStep step) {
  {
    std::scoped_lock lock(state_mutex_);
    // A result whose operation is no longer current is dropped, so the state stays as it is.
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
  }
  (void)proceed_after_target_health(std::move(step));
}

void WorkflowEngine::publish_target_health(OperationId id, DeployStep step,
                                           bundle_transfer::TargetFixPlan plan,
                                           std::vector<std::string> refusals) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    TargetHealthState screen;
    // The rows are snapshotted before the session is moved out of the step, because the move
    // empties it.
    screen.rows = step.session->snapshot_rows();
    screen.session = std::move(step.session);
    screen.selected = std::move(step.selected);
    screen.fls_mode = step.fls_mode;
    screen.deploy_mode = step.deploy_mode;
    screen.findings = std::move(plan.findings);
    screen.dependents = plan.dependents;
    screen.fix_refusals = std::move(refusals);
    notification = replace_published_state(state_, WorkflowState{std::move(screen)});
  }
  // The screen is delivered after the lock is released.
  deliver_state_notification(notification);
}

} // namespace quillmark::workflow
