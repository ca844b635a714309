// The way back from the review of a comparison to the selection screen.
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {

std::optional<OperationId> WorkflowEngine::go_back() {
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || state_.current_operation != OperationKind::Idle ||
        state_.published->kind() != StateKind::Reviewing) {
      return std::nullopt;
    }
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::Back, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  ReturningToSelectionState busy;
  {
    std::scoped_lock lock(state_mutex_);
    auto view = std::get<SelectingState>(build_workflow_view(state_, std::nullopt).content);
    busy = {std::move(view.orgs), std::move(view.source),     std::move(view.target),
            view.current_type,    std::move(view.components), std::move(view.manifest)};
  }
  publish_state(WorkflowState{std::move(busy)});
  const OperationId id = begun->id;
  auto self = shared_from_this();
  // Back has no work of its own: once the reviewed comparison is cleaned up, the selection
  // screen returns as it was.
  spawn_after_cleanup(std::move(*begun), [self, id] {
    self->post_completion(id, [self, id] { self->complete_back(id); });
  });
  return id;
}

void WorkflowEngine::complete_back(OperationId id) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
  }
  deliver_state_notification(notification);
}

} // namespace quillmark::workflow
