// The metadata type on the selection screen and the listing of the source's components.
#include "metadata_types/type_catalogue.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

// Switching types on the selection screen stores the old type's on-screen set before switching. It
// reloads only when the new type needs a listing that is not yet cached and a source exists;
// otherwise it republishes the view and returns nothing.
std::optional<OperationId>
WorkflowEngine::select_metadata_type(metadata_types::MetadataType type,
                                     std::set<std::string> current_selection) {
  // Refused before the lock, leaving the selection untouched.
  if (!metadata_types::is_selectable_type(type)) {
    return std::nullopt;
  }
  std::optional<domain::Endpoint> source;
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || state_.published->kind() != StateKind::Selecting) {
      return std::nullopt;
    }
    // The selection is saved under the type being left, before current_type changes.
    set_type_selection(state_.selection, state_.current_type, std::move(current_selection));
    state_.current_type = type;
    // Record types are never listed; a cached listing or a missing source leaves nothing to
    // load either.
    if (type.is_data_record() || state_.listings.contains(listing_key_of(type)) || !state_.source) {
      notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
    } else {
      source = state_.source;
    }
  }
  if (notification) {
    post_state_notification(std::move(*notification));
    // No operation was started, so no id is returned.
    return std::nullopt;
  }
  return load_components_for_type(std::move(*source));
}

// The type is read again after begin_operation, because the state may have changed while waiting.
// A record type chosen meanwhile finishes the just-begun operation without listing.
std::optional<OperationId> WorkflowEngine::load_components_for_type(domain::Endpoint source) {
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::LoadComponents, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  std::vector<domain::AuthorizedOrg> orgs;
  std::optional<domain::Endpoint> target;
  // The placeholder is always replaced by state_.current_type under the lock.
  metadata_types::MetadataType type = metadata_types::MetadataType::CustomField;
  std::optional<Notification> finished;
  {
    std::scoped_lock lock(state_mutex_);
    orgs = state_.orgs;
    target = state_.target;
    type = state_.current_type;
    // Another request may have switched to a record type since the type was chosen.
    if (type.is_data_record()) {
      finish_operation(state_);
      finished = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
    }
  }
  if (finished) {
    post_state_notification(std::move(*finished));
    return std::nullopt;
  }
  const OperationId id = begun->id;
  start_listing(std::move(*begun), std::move(source), type, std::move(orgs), std::move(target));
  return id;
}

void WorkflowEngine::start_listing(BegunOperation begun, domain::Endpoint source,
                                   metadata_types::MetadataType type,
                                   std::vector<domain::AuthorizedOrg> orgs,
                                   std::optional<domain::Endpoint> target) {
  const OperationId id = begun.id;
  // The loading screen shows the orgs, source and target captured at begin.
  publish_state(WorkflowState{LoadingComponentsState{std::move(orgs), source, std::move(target)}});
  auto self = shared_from_this();
  spawn_after_cleanup(std::move(begun), [self, id, type, source = std::move(source)]() mutable {
    self->submit_work(id, [self, id, type, source = std::move(source)](
                              const concurrency::CancellationProbe& probe) {
      auto listed = self->app_->list_type_components(source, type, probe);
      if (!listed) {
        self->fail_operation(id, std::move(listed.error()));
        return;
      }
      // Only whether the source was an org goes to the completion, not the endpoint itself.
      const bool source_is_org = std::holds_alternative<domain::AuthorizedOrg>(source);
      self->post_completion(id,
                            [self, id, type, listed = std::move(*listed), source_is_org]() mutable {
                              self->complete_listing(id, type, std::move(listed), source_is_org);
                            });
    });
  });
}

void WorkflowEngine::complete_listing(OperationId id, metadata_types::MetadataType type,
                                      std::vector<cli::catalogs::ListedComponent> listed,
                                      bool source_is_org) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    // A stale listing is dropped without being cached.
    if (!is_current(state_, id)) {
      return;
    }
    // Merging uses `listed` before it is moved into the cache.
    merge_listed_components(state_.selection, type, listed, source_is_org);
    state_.listings[listing_key_of(type)] = std::move(listed);
    // A successful listing clears the interrupted flag.
    state_.listing_interrupted = false;
    finish_operation(state_);
    notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
  }
  deliver_state_notification(notification);
}

} // namespace quillmark::workflow
