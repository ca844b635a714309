// The user's decision on the targetHealth screen: check again, fix the chosen findings (then
// check again), or deploy as things stand. Operation `fixTargetHealth` lives here.
#include <fmt/format.h>

#include "bundle_transfer/overloaded.h"
#include "logging/session_logger.h"
#include "workflow/deploy_rules.h"
#include "workflow/failure_texts.h"
#include "workflow/target_health.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// Name used by fix_refusal_lines when a refused record's id matches no finding's delete_id among
// the findings of the screen.
constexpr std::string_view kUnnamedFixRecord = "a record of this fix";

// A fix may only name findings on the screen that it is allowed to delete.
bool is_valid_fix_choice(const std::set<std::uint64_t>& chosen,
                         const std::vector<bundle_transfer::TargetFinding>& findings) {
  // An empty choice is refused, so an accepted fix always names at least one finding.
  if (chosen.empty()) {
    return false;
  }
  for (const std::uint64_t index : chosen) {
    // Indices are positions in the screen's findings vector. With three findings, index 3 is out
    // of range, and index 1 is refused when findings[1] is not fixable. A single bad index rejects
    // the whole choice.
    if (index >= findings.size() || !findings[index].fixable) {
      return false;
    }
  }
  return true;
}

// Chooses the decision stored when the user deploys as things stand, from the earlier decision and
// the number of findings on the screen. With zero findings shown, an earlier fix is kept
// unchanged; otherwise the result is that nothing remained after the re-check. With four findings
// shown, the result is deployed-without-fixing with findings = 4, and its history holds the
// earlier fix's summary when there was one.
TargetHealthDecision decide_deploy(const std::optional<TargetHealthDecision>& previous,
                                   std::uint64_t findings_shown) {
  // Only an earlier TargetHealthFixed counts; any other earlier decision is dropped and not
  // carried into the history.
  const auto* fixed = previous ? std::get_if<TargetHealthFixed>(&*previous) : nullptr;
  if (findings_shown == 0) {
    if (fixed != nullptr) {
      return *previous;
    }
    return TargetHealthNoFindingsAfterRecheck{};
  }
  TargetHealthDeployedWithoutFixing deployed;
  deployed.findings = findings_shown;
  if (fixed != nullptr) {
    // The fix is kept as its summary text, so the history stores the wording and not the variant.
    deployed.history.push_back(target_health_summary(*previous));
  }
  return deployed;
}

} // namespace

// Acts only while the workflow is open and idle and shows the targetHealth screen of the active
// comparison session. Otherwise it returns std::nullopt and changes nothing. On success it returns
// the id of the operation it began, or whatever proceed_after_target_health returns for a deploy.
std::optional<OperationId> WorkflowEngine::confirm_target_health(TargetHealthAction action) {
  std::optional<TargetHealthState> screen;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || state_.current_operation != OperationKind::Idle) {
      return std::nullopt;
    }
    const auto* health = std::get_if<TargetHealthState>(&state_.published->content);
    // The session pointers must match, so a screen left over from an earlier comparison session is
    // refused.
    if (health == nullptr || !state_.active_comparison ||
        health->session != state_.active_comparison) {
      return std::nullopt;
    }
    // The screen is copied while the lock is held, so the visit below works on a stable copy after
    // the lock is released.
    screen = *health;
  }
  // The deploy step is rebuilt from the screen's session, selection and modes; its last two
  // members start empty.
  DeployStep step{screen->session, screen->selected, screen->fls_mode, screen->deploy_mode, {}, {}};
  // self keeps the engine alive inside the tasks spawned below, which can run after this call has
  // returned.
  auto self = shared_from_this();
  return std::visit(
      bundle_transfer::Overloaded{
          [&](const TargetHealthRecheck&) -> std::optional<OperationId> {
            logger_->log_target_health_decision("recheck", std::nullopt);
            std::optional<BegunOperation> begun =
                begin_operation(OperationKind::CheckTargetHealth, false, false, std::nullopt);
            if (!begun) {
              return std::nullopt;
            }
            const OperationId id = begun->id;
            spawn_after_cleanup(std::move(*begun), [self, id, step = std::move(step)]() mutable {
              self->start_target_health_check(id, std::move(step), {}, true);
            });
            return id;
          },
          [&](const TargetHealthFix& fix) -> std::optional<OperationId> {
            // For an invalid choice no operation is begun and the caller gets std::nullopt.
            // Republishing creates a new revision, so listeners receive the unchanged screen
            // again.
            if (!is_valid_fix_choice(fix.findings, screen->findings)) {
              // The screen stays as it was, with the rows read afresh.
              Notification notification;
              {
                std::scoped_lock lock(state_mutex_);
                TargetHealthState again = *screen;
                again.rows = again.session->snapshot_rows();
                notification = replace_published_state(state_, WorkflowState{std::move(again)});
              }
              post_state_notification(std::move(notification));
              return std::nullopt;
            }
            logger_->log_target_health_decision("fix", fix.findings.size());
            std::optional<BegunOperation> begun =
                begin_operation(OperationKind::FixTargetHealth, false, false, std::nullopt);
            if (!begun) {
              return std::nullopt;
            }
            const OperationId id = begun->id;
            // The plan carries the findings and dependents as the screen showed them, so the
            // background fix works on that list even if the published state changes meanwhile.
            bundle_transfer::TargetFixPlan plan{screen->findings, screen->dependents};
            // The chosen indices are copied from uint64_t into a size_t set for the fix step.
            std::set<std::size_t> chosen(fix.findings.begin(), fix.findings.end());
            spawn_after_cleanup(std::move(*begun), [self, id, step = std::move(step),
                                                    plan = std::move(plan),
                                                    chosen = std::move(chosen)]() mutable {
              self->start_target_fix(id, std::move(step), std::move(plan), std::move(chosen));
            });
            return id;
          },
          [&](const TargetHealthDeploy&) -> std::optional<OperationId> {
            // Counts every finding on the screen, whether it is fixable or not.
            const std::uint64_t shown = screen->findings.size();
            logger_->log_target_health_decision("deploy", shown);
            // The decision is recorded only when a deployment is pending; the deploy proceeds
            // either way.
            with_locked_state([&](EngineState& state) {
              if (state.pending_deployment) {
                state.pending_deployment->target_health =
                    decide_deploy(state.pending_deployment->target_health, shown);
              }
            });
            return proceed_after_target_health(std::move(step));
          }},
      action);
}

// Runs as a listing step. It applies the chosen fix, records it in the ledger, checks target
// health again, and returns a task that publishes the new screen with the refusal lines. Any
// failure returns a WorkflowError instead of a task.
void WorkflowEngine::start_target_fix(OperationId id, DeployStep step,
                                      bundle_transfer::TargetFixPlan plan,
                                      std::set<std::size_t> chosen) {
  auto self = shared_from_this();
  std::shared_ptr<comparison::ComparisonSession> session = step.session;
  start_listing_step(
      id, std::move(session),
      [self, id, step = std::move(step), plan = std::move(plan),
       chosen = std::move(chosen)](const concurrency::CancellationProbe& probe) mutable
      -> std::expected<Task, app_ports::WorkflowError> {
        std::expected<bundle_transfer::TargetFixResult, app_ports::WorkflowError> report;
        // Exceptions from apply_target_fix become WorkflowErrors, so the step always ends with a
        // value or an error instead of throwing.
        try {
          report = self->app_->apply_target_fix(*step.session, plan.findings, chosen, probe);
        } catch (const std::exception& failure) {
          report = std::unexpected(internal_failure_to_workflow_error(failure.what()));
        } catch (...) {
          report = std::unexpected(internal_failure_to_workflow_error(std::nullopt));
        }
        if (!report) {
          return std::unexpected(std::move(report.error()));
        }
        // The refusals and deletions are recorded before the re-check, so they stay in the ledger
        // even when the re-check fails.
        std::vector<std::string> lines = self->fix_refusal_lines(plan, *report);
        const std::uint64_t deleted = self->record_target_fix(*step.session, *report, lines);
        auto checked = self->check_target_health(step, probe);
        if (!checked) {
          // The note uses the ledger's total for the session, which includes earlier fixes. With 7
          // deleted, the error gains "7 records were deleted…". With 0 deleted, no note is added.
          if (auto note = deleted_before_failure_note(deleted)) {
            checked.error().messages.push_back(std::move(*note));
          }
          return std::unexpected(std::move(checked.error()));
        }
        return Task([self, id, step = std::move(step), plan = std::move(*checked),
                     lines = std::move(lines)]() mutable {
          self->publish_target_health(id, std::move(step), std::move(plan), std::move(lines));
        });
      });
}

// Makes one line per refused record, in report.failed order, as "label: reason". The label comes
// from the first finding whose delete_id matches, and the reason is sanitized for display.
std::vector<std::string>
WorkflowEngine::fix_refusal_lines(const bundle_transfer::TargetFixPlan& plan,
                                  const bundle_transfer::TargetFixResult& report) const {
  std::vector<std::string> lines;
  for (const auto& [record_id, reason] : report.failed) {
    std::string_view name = kUnnamedFixRecord;
    for (const bundle_transfer::TargetFinding& finding : plan.findings) {
      if (finding.delete_id == record_id) {
        name = finding.label;
        break;
      }
    }
    lines.push_back(fmt::format("{}: {}", name, app_->sanitize_display_message(reason)));
  }
  return lines;
}

// Adds this fix to the session's ledger and returns the number of records deleted by all fixes in
// that session. The log call happens before state_mutex_ is taken.
std::uint64_t WorkflowEngine::record_target_fix(const comparison::ComparisonSession& session,
                                                const bundle_transfer::TargetFixResult& report,
                                                const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::uint64_t>> deleted(report.deleted.begin(),
                                                             report.deleted.end());
  logger_->log_target_health_fix(deleted, report.failed.size());
  std::scoped_lock lock(state_mutex_);
  const std::uint64_t session_number = session.contents().session_number;
  std::optional<TargetFixLedger>& ledger = state_.target_fix_ledger;
  // The ledger belongs to one session number; a fix in another session starts a fresh ledger, and
  // the earlier counts are dropped.
  if (!ledger || ledger->session_number != session_number) {
    ledger = TargetFixLedger{session_number, {}, {}};
  }
  for (const auto& [object, count] : report.deleted) {
    // Counts for the same object add up: deleting 2 and then 3 records gives 5.
    ledger->deleted[object] += count;
  }
  ledger->lines.insert(ledger->lines.end(), lines.begin(), lines.end());
  if (state_.pending_deployment) {
    // The pending decision gets the cumulative lines and counts, but only this report's failures.
    state_.pending_deployment->target_health =
        TargetHealthFixed{ledger->lines, ledger->deleted, report.failed};
  }
  return total_deleted(ledger->deleted);
}

} // namespace quillmark::workflow
