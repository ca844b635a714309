// The state envelope shared by `workflow/getState` and `workflow/stateChanged`, and the
// server's state listener.
#include "dispatch/state_notifications.h"

#include <nlohmann/json.hpp>

namespace quillmark::server {

json::Json serialize_state_envelope(json::Json state_object,
                                    const std::optional<workflow::ActiveOperation>& active) {
  if (active && state_object.is_object()) {
    json::Json operation = json::Json::object();
    operation["operationId"] = active->operation_id;
    operation["kind"] = active->kind;
    state_object["activeOperation"] = std::move(operation);
  }
  return state_object;
}

json::Json make_state_envelope(const StateSerializer& serialize,
                               const std::shared_ptr<const workflow::WorkflowState>& state,
                               const std::optional<workflow::ActiveOperation>& active) {
  json::Json envelope = json::Json::object();
  envelope["state"] = serialize_state_envelope(serialize(state), active);
  return envelope;
}

StateListenerRegistration subscribe_state_listener(std::shared_ptr<workflow::Workflow> workflow,
                                                   protocol::OutgoingSender outgoing,
                                                   StateSerializer serialize) {
  // The listener is copied into the workflow's list, so its queue handle lives in a shared
  // cell: the writer may end once the workflow has dropped every copy.
  auto queue = std::make_shared<protocol::OutgoingSender>(std::move(outgoing));
  auto listener = [queue, serialize = std::move(serialize)](
                      const workflow::StateNotification& notification) {
    auto params = make_state_envelope(serialize, notification.state, notification.active_operation);
    (void)queue->send(protocol::make_notification("workflow/stateChanged", std::move(params)));
  };
  const std::uint64_t id = workflow->subscribe_state_listener(std::move(listener));
  return StateListenerRegistration{std::move(workflow), id};
}

} // namespace quillmark::server
