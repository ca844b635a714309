// A new org alias by browser login from the selection screen: the login, the reload of the org
// list, and the new alias chosen as the source or the target.
#include "logging/session_logger.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

std::optional<OperationId> WorkflowEngine::begin_create_org_alias(bool target_side,
                                                                  std::string alias,
                                                                  std::string instance_url) {
  std::vector<domain::AuthorizedOrg> known_orgs;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || state_.published->kind() != StateKind::Selecting) {
      return std::nullopt;
    }
    known_orgs = state_.orgs;
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::CreateOrgAlias, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  auto self = shared_from_this();
  // No busy state: the selection screen stays while the browser is open, with the operation
  // announced as active so the client can offer to cancel it.
  spawn_after_cleanup(std::move(*begun), [self, id, target_side, alias = std::move(alias),
                                          instance_url = std::move(instance_url),
                                          known_orgs = std::move(known_orgs)]() mutable {
    self->submit_work(
        id,
        [self, id, target_side, alias = std::move(alias), instance_url = std::move(instance_url),
         known_orgs = std::move(known_orgs)](const concurrency::CancellationProbe& probe) {
          self->create_org_alias_work(id, target_side, alias, instance_url, known_orgs, probe);
        });
  });
  return id;
}

void WorkflowEngine::create_org_alias_work(OperationId id, bool target_side,
                                           const std::string& alias,
                                           const std::string& instance_url,
                                           const std::vector<domain::AuthorizedOrg>& known_orgs,
                                           const concurrency::CancellationProbe& probe) {
  auto login = app_->create_org_alias(alias, instance_url, known_orgs, probe);
  if (!login) {
    fail_org_alias_creation(id, login.error());
    return;
  }
  // The alias now exists in the CLI whatever happens next; a failed reload only keeps it out
  // of the list until the orgs are loaded again.
  auto orgs = app_->list_orgs(probe);
  if (!orgs) {
    fail_org_alias_creation(id, orgs.error());
    return;
  }
  auto self = shared_from_this();
  post_completion(id, [self, id, target_side, created = std::move(login->alias),
                       orgs = std::move(*orgs)]() mutable {
    self->complete_org_alias_creation(id, target_side, std::move(created), std::move(orgs));
  });
}

void WorkflowEngine::fail_org_alias_creation(OperationId id,
                                             const app_ports::WorkflowError& error) {
  std::string text = failure_details_text(error);
  logger_->log_failure(text);
  auto self = shared_from_this();
  post_completion(id, [self, id, text = std::move(text)]() mutable {
    Notification notification;
    {
      std::scoped_lock lock(self->state_mutex_);
      if (!self->is_current(self->state_, id)) {
        return;
      }
      self->finish_operation(self->state_);
      notification = self->replace_published_state(
          self->state_, self->build_workflow_view(self->state_, std::move(text)));
    }
    self->deliver_state_notification(notification);
  });
}

void WorkflowEngine::complete_org_alias_creation(OperationId id, bool target_side,
                                                 std::string alias,
                                                 std::vector<domain::AuthorizedOrg> orgs) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    state_.orgs = std::move(orgs);
    finish_operation(state_);
    notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
  }
  deliver_state_notification(notification);
  // Chosen as the user would choose it, so it is remembered; the reloaded list supplies the
  // username and org id.
  domain::AuthorizedOrg chosen;
  chosen.alias = std::move(alias);
  chosen.listing_group = domain::OrgListingGroup::Other;
  if (target_side) {
    select_target(std::move(chosen), std::nullopt);
  } else {
    (void)select_source(std::move(chosen), std::nullopt);
  }
}

} // namespace quillmark::workflow
