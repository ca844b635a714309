// The state object of a published workflow state, as `workflow/stateChanged` and
// `workflow/getState` carry it (without `activeOperation`, which the envelope appends).
#include "protocol/workflow_state_wire.h"

#include <nlohmann/json.hpp>

#include "protocol/comparison_state_wire.h"
#include "protocol/deploy_state_wire.h"
#include "protocol/pre_deploy_state_wire.h"
#include "protocol/selection_state_wire.h"

namespace quillmark::protocol {

json::Json serialize_workflow_state(const workflow::WorkflowState& state) {
  json::Json object = json::Json::object();
  object["kind"] = workflow::state_kind_name(state.kind());
  std::visit([&object](const auto& content) { append_state_members(object, content); },
             state.content);
  return object;
}

} // namespace quillmark::protocol
