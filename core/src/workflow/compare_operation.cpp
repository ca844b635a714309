// The compare operation: the checks of a compare request, the compare run on the background
// executor, and the review it ends on. Also the way back to that review from the screens
// between it and a deployment.
#include "app/compare_run_checks.h"
#include "app/org_pair.h"
#include "text/white_space.h"
#include "workflow/scenario_preselection.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

constexpr std::string_view kUnresolvedOrgIdsText =
    "Could not resolve the selected Salesforce org IDs.";
constexpr std::string_view kUiRejectedText = "UI dispatcher rejected completion.";

// False for an empty map and also when every type's name set is empty.
bool selects_a_component(const domain::SelectionMap& selection) {
  for (const auto& [type, names] : selection) {
    if (!names.empty()) {
      return true;
    }
  }
  return false;
}

// The first reason a comparison of these sides over this selection cannot start. Org ids are
// compared only between two orgs: a repository has none.
std::optional<std::string_view> compare_refusal(const std::optional<domain::Endpoint>& source,
                                                const std::optional<domain::Endpoint>& target,
                                                const domain::SelectionMap& selection) {
  // The checks run in a fixed order, so the first missing piece names the refusal. Example: no
  // target and no selection reports kNoTargetText.
  if (!source) {
    return app::kNoSourceText;
  }
  if (!target) {
    return app::kNoTargetText;
  }
  if (!selects_a_component(selection)) {
    return app::kNothingSelectedText;
  }
  const auto* source_org = std::get_if<domain::AuthorizedOrg>(&*source);
  const auto* target_org = std::get_if<domain::AuthorizedOrg>(&*target);
  // A repository on either side skips the org-id checks entirely.
  if (source_org == nullptr || target_org == nullptr) {
    return std::nullopt;
  }
  // Blank or whitespace-only ids are refused before comparing them.
  if (text::trim_white_space(source_org->org_id).empty() ||
      text::trim_white_space(target_org->org_id).empty()) {
    return kUnresolvedOrgIdsText;
  }
  if (app::same_org_id(source_org->org_id, target_org->org_id)) {
    return app::kSameOrgText;
  }
  return std::nullopt;
}

// What the compare task carries from the moment the operation began.
struct CompareTask {
  domain::Endpoint source;
  domain::Endpoint target;
  domain::SelectionMap selection;
  app::CompareOptions options;
};

} // namespace

// Validates on a copy under the lock, commits the selection only when accepted, then begins the
// operation. The comparison runs after clean-up on the background executor. Success goes to
// hand_over_comparison and failure to fail_operation.
std::optional<OperationId> WorkflowEngine::begin_compare(std::set<std::string> current_selection,
                                                         LayoutMode layout_mode,
                                                         bool allow_best_effort_on_production,
                                                         bool retry_unexpected_errors_alone) {
  std::optional<std::string_view> refusal;
  std::optional<CompareTask> task;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return std::nullopt;
    }
    // Checked on a copy: a refused request leaves no trace of its selection.
    domain::SelectionMap selection = state_.selection;
    // The on-screen set for the current type is merged into the copy first, so the check sees what
    // the user sees.
    set_type_selection(selection, state_.current_type, std::move(current_selection));
    refusal = compare_refusal(state_.source, state_.target, selection);
    if (!refusal) {
      state_.selection = selection;
      // Dereferencing source and target is safe because compare_refusal returned nothing, which
      // requires both.
      task = CompareTask{*state_.source, *state_.target, std::move(selection),
                         app::CompareOptions{layout_mode == LayoutMode::Elements,
                                             allow_best_effort_on_production,
                                             retry_unexpected_errors_alone}};
    }
  }
  // The error message is published outside the lock.
  if (refusal) {
    publish_error_message(std::string(*refusal));
    return std::nullopt;
  }
  // A refusal here returns nothing, but the accepted selection stays stored in state_.
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::Compare, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  // The comparing screen appears before any background work is spawned.
  publish_state(WorkflowState{ComparingState{task->source, task->target, task->selection}});
  auto self = shared_from_this();
  spawn_after_cleanup(std::move(*begun), [self, id, task = std::move(*task)]() mutable {
    self->submit_work(id, [self, id,
                           task = std::move(task)](const concurrency::CancellationProbe& probe) {
      auto compared =
          self->app_->run_comparison(task.source, task.target, task.selection, task.options, probe);
      if (!compared) {
        self->fail_operation(id, std::move(compared.error()));
        return;
      }
      self->hand_over_comparison(id, std::move(*compared));
    });
  });
  return id;
}

// The session is parked as pending only while the id is current; complete_compare later takes it
// from there on the UI.
void WorkflowEngine::hand_over_comparison(
    OperationId id, std::shared_ptr<comparison::ComparisonSession> comparison) {
  bool current = false;
  {
    std::scoped_lock lock(state_mutex_);
    current = is_current(state_, id);
    if (current) {
      state_.pending_comparison = comparison;
    }
  }
  if (!current) {
    // Superseded or closed meanwhile: nobody will review it, so its files go at once.
    CleanupOutcome outcome = run_cleanup({comparison});
    // Failure is surfaced as an error screen, tied to this superseded id.
    if (outcome.failure) {
      surface_cleanup_failure(std::move(outcome), id);
    }
    return;
  }
  auto self = shared_from_this();
  // execute hands back the task when it refuses it, and nothing when it accepts.
  std::optional<Task> refused =
      ui_->execute([self, id, comparison] { self->complete_compare(id, comparison); });
  if (!refused) {
    return;
  }
  {
    std::scoped_lock lock(state_mutex_);
    // The pending slot is cleared only if it still holds this session, since another operation may
    // have replaced it.
    if (state_.pending_comparison == comparison) {
      state_.pending_comparison.reset();
    }
  }
  // The session is cleaned up, any failure deferred, and the operation failed with
  // kUiRejectedText.
  CleanupOutcome outcome = run_cleanup({comparison});
  retain_failed_cleanup(outcome);
  fail_operation(
      id, app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, kUiRejectedText));
}

void WorkflowEngine::complete_compare(OperationId id,
                                      std::shared_ptr<comparison::ComparisonSession> comparison) {
  Notification notification;
  bool discard = false;
  {
    std::scoped_lock lock(state_mutex_);
    // Taking the session out of the pending slot decides who owns its clean-up.
    const bool pending = state_.pending_comparison == comparison;
    if (pending) {
      state_.pending_comparison.reset();
    }
    // Three cases. Pending and current: it becomes the review. Pending but stale: this call
    // removed it, so it cleans it up. Not pending: someone else already took it, and nothing is
    // done.
    if (!pending || !is_current(state_, id)) {
      // Stale: a comparison no longer pending was already taken for clean-up by whoever
      // superseded it.
      discard = pending;
    } else {
      state_.active_comparison = comparison;
      // A fresh active comparison starts with an empty fix ledger.
      state_.target_fix_ledger.reset();
      finish_operation(state_);
      ReviewingState review;
      review.session = comparison;
      review.rows = comparison->snapshot_rows();
      review.scenario_preselection =
          build_scenario_preselection(state_.pending_scenario, review.rows);
      notification = replace_published_state(state_, WorkflowState{std::move(review)});
    }
  }
  if (discard) {
    auto self = shared_from_this();
    // The stale comparison is cleaned on the clean-up executor; a failure is surfaced against this
    // id.
    run_with_fallback(*cleanup_, [self, id, comparison] {
      CleanupOutcome outcome = self->run_cleanup({comparison});
      if (outcome.failure) {
        self->surface_cleanup_failure(std::move(outcome), id);
      }
    });
    return;
  }
  // The state is empty when the session was no longer pending, so there is nothing to deliver.
  if (notification.state) {
    deliver_state_notification(notification);
  }
}

// Returns to the review from the test, container or health screen. It reuses that screen's session
// and rows without comparing again, and any other screen is left untouched.
void WorkflowEngine::back_to_review() {
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return;
    }
    const StateContent& content = state_.published->content;
    // A health check or fix still runs against the screen it would leave.
    if (std::holds_alternative<TargetHealthState>(content) &&
        state_.current_operation != OperationKind::Idle) {
      return;
    }
    ReviewingState review;
    if (const auto* tests = std::get_if<SelectingTestsState>(&content)) {
      review.session = tests->session;
      review.rows = tests->rows;
    } else if (const auto* containers = std::get_if<SelectingFlsContainersState>(&content)) {
      review.session = containers->session;
      review.rows = containers->rows;
    } else if (const auto* health = std::get_if<TargetHealthState>(&content)) {
      review.session = health->session;
      review.rows = health->rows;
    } else {
      return;
    }
    review.scenario_preselection =
        build_scenario_preselection(state_.pending_scenario, review.rows);
    notification = replace_published_state(state_, WorkflowState{std::move(review)});
  }
  // The notification is always set here, since every path without one returned earlier.
  post_state_notification(std::move(*notification));
}

} // namespace quillmark::workflow
