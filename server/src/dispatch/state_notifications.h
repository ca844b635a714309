// The state envelope shared by `workflow/getState` and `workflow/stateChanged`, and the
// server's state listener.
#pragma once

#include "dispatch/server_context.h"

namespace quillmark::server {

// The state object with `activeOperation` appended last while an operation runs.
json::Json serialize_state_envelope(json::Json state_object,
                                    const std::optional<workflow::ActiveOperation>& active);

// `{"state": ...}` for a snapshot.
json::Json make_state_envelope(const StateSerializer& serialize,
                               const std::shared_ptr<const workflow::WorkflowState>& state,
                               const std::optional<workflow::ActiveOperation>& active);

// Registers a listener that queues `workflow/stateChanged` for every published state; a
// notification that cannot be queued is dropped. The listener holds the queue handle until
// the workflow drops it.
StateListenerRegistration subscribe_state_listener(std::shared_ptr<workflow::Workflow> workflow,
                                                   protocol::OutgoingSender outgoing,
                                                   StateSerializer serialize);

} // namespace quillmark::server
