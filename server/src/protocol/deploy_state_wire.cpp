// The members of the end of the workflow: the deployment, the quick deploy, the results and
// the screen of a failed operation.
#include "protocol/deploy_state_wire.h"

#include <nlohmann/json.hpp>

#include "protocol/component_listing_wire.h"
#include "protocol/mode_wire.h"
#include "protocol/optional_text_wire.h"
#include "protocol/session_header_wire.h"

namespace quillmark::protocol {

void append_state_members(json::Json& object, const workflow::DeployingState& state) {
  append_session_header(object, state.session);
  object["selected"] = serialize_component_keys(state.selected);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  object["deployMode"] = deploy_mode_wire_name(state.deploy_mode);
}

void append_state_members(json::Json& object, const workflow::QuickDeployingState& state) {
  object["targetAlias"] = state.target_alias;
}

// The results snapshot holds no result rows, details, tests summary or quick-deploy candidate
// yet; the summary carries the two members it can fill.
void append_state_members(json::Json& object, const workflow::ResultsState& state) {
  json::Json summary = json::Json::object();
  summary["deployMode"] = deploy_mode_wire_name(state.summary.deploy_mode);
  summary["quickDeploy"] = state.summary.quick_deploy_performed;
  object["summary"] = std::move(summary);
}

void append_state_members(json::Json& object, const workflow::ErrorState& state) {
  object["message"] = state.message;
  object["details"] = serialize_optional_text(state.details);
}

} // namespace quillmark::protocol
