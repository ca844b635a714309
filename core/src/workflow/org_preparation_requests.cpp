// Inspecting and applying the org preparation from the selection screen.
#include "logging/session_logger.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// Gives the alias of an org endpoint, or none for an empty side or a non-org side such as a git
// endpoint.
std::optional<std::string> alias_of(const std::optional<domain::Endpoint>& endpoint) {
  if (!endpoint) {
    return std::nullopt;
  }
  const auto* org = std::get_if<domain::AuthorizedOrg>(&*endpoint);
  if (org == nullptr) {
    return std::nullopt;
  }
  return org->alias;
}

} // namespace

std::optional<OperationId> WorkflowEngine::inspect_org_preparation() {
  return begin_prepare_orgs(false);
}

std::optional<OperationId> WorkflowEngine::apply_org_preparation() {
  return begin_prepare_orgs(true);
}

// Begins only from the selection screen and only when both sides are orgs; otherwise nullopt is
// returned and nothing starts. apply chooses perform over preview in prepare_orgs_work.
std::optional<OperationId> WorkflowEngine::begin_prepare_orgs(bool apply) {
  std::optional<std::string> source_alias;
  std::optional<std::string> target_alias;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || state_.published->kind() != StateKind::Selecting) {
      return std::nullopt;
    }
    source_alias = alias_of(state_.source);
    target_alias = alias_of(state_.target);
  }
  if (!source_alias || !target_alias) {
    return std::nullopt;
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::PrepareOrgs, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  auto self = shared_from_this();
  // The aliases are captured by value, so later changes to the sides do not reach the running
  // work.
  spawn_after_cleanup(std::move(*begun), [self, id, apply, source = std::move(*source_alias),
                                          target = std::move(*target_alias)] {
    self->submit_work(
        id, [self, id, apply, source, target](const concurrency::CancellationProbe& probe) {
          self->prepare_orgs_work(id, apply, source, target, probe);
        });
  });
  return id;
}

void WorkflowEngine::prepare_orgs_work(OperationId id, bool apply, const std::string& source_alias,
                                       const std::string& target_alias,
                                       const concurrency::CancellationProbe& probe) {
  // Either path yields a plan or an error. An error is logged before its completion is posted.
  auto plan = apply ? app_->perform_org_preparation(source_alias, target_alias, probe)
                    : app_->preview_org_preparation(source_alias, target_alias, probe);
  auto self = shared_from_this();
  if (!plan) {
    std::string text = failure_details_text(plan.error());
    logger_->log_failure(text);
    post_completion(id, [self, id, text = std::move(text)]() mutable {
      self->fail_prepare_orgs(id, std::move(text));
    });
    return;
  }
  post_completion(id, [self, id, plan = std::move(*plan)]() mutable {
    self->complete_prepare_orgs(id, std::move(plan));
  });
}

// A superseded id is ignored. The plan goes into the selection view. Only an applied plan resets
// key_check_pair, because refresh_external_key_status skips a pair that has not changed.
void WorkflowEngine::complete_prepare_orgs(
    OperationId id, std::shared_ptr<const org_preparation::PreparationPlan> plan) {
  const bool applied = plan->applied;
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    notification = replace_published_state(
        state_, build_workflow_view(state_, std::nullopt, std::nullopt, std::move(plan)));
  }
  deliver_state_notification(notification);
  if (!applied) {
    return;
  }
  {
    // The orgs changed under the same pair, so the last verdict no longer holds.
    std::scoped_lock lock(state_mutex_);
    state_.key_check_pair.reset();
  }
  refresh_external_key_status();
}

// Publishes the failure text as the view's error, but only while the operation is still current.
void WorkflowEngine::fail_prepare_orgs(OperationId id, std::string text) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    notification = replace_published_state(state_, build_workflow_view(state_, std::move(text)));
  }
  deliver_state_notification(notification);
}

} // namespace quillmark::workflow
