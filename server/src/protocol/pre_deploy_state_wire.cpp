// The members of the screens between the review and the deployment: the Apex test choice, the
// permission container choice and the target health check.
#include "protocol/pre_deploy_state_wire.h"

#include <nlohmann/json.hpp>

#include "protocol/component_listing_wire.h"
#include "protocol/mode_wire.h"
#include "protocol/session_header_wire.h"

namespace quillmark::protocol {

// These snapshots hold no test candidates, container options, findings or comparison rows
// yet; only the members they can fill are written, in their places.

void append_state_members(json::Json& object, const workflow::SelectingTestsState& state) {
  append_session_header(object, state.session);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  // The screen needs only how many components are being deployed, not which.
  object["selectedCount"] = static_cast<std::uint64_t>(state.selected.size());
  object["scenarioDeployMode"] = serialize_optional_deploy_mode(state.scenario_deploy_mode);
}

void append_state_members(json::Json& object, const workflow::SelectingFlsContainersState& state) {
  append_session_header(object, state.session);
  object["selected"] = serialize_component_keys(state.selected);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  object["scenarioUnmatchedContainers"] = json::Json(state.scenario_unmatched_containers);
  object["scenarioDeployMode"] = serialize_optional_deploy_mode(state.scenario_deploy_mode);
}

void append_state_members(json::Json& object, const workflow::TargetHealthState& state) {
  append_session_header(object, state.session);
  object["selected"] = serialize_component_keys(state.selected);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  object["deployMode"] = deploy_mode_wire_name(state.deploy_mode);
  object["dependents"] = state.dependents;
  object["fixRefusals"] = json::Json(state.fix_refusals);
}

} // namespace quillmark::protocol
