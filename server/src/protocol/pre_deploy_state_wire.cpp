// The members of the screens between the review and the deployment: the Apex test choice, the
// permission container choice and the target health check.
#include "protocol/pre_deploy_state_wire.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/org_login.h"
#include "comparison/comparison_session_views.h"
#include "protocol/component_listing_wire.h"
#include "protocol/mode_wire.h"
#include "protocol/pre_deploy_list_wire.h"
#include "protocol/session_header_wire.h"

namespace quillmark::protocol {
namespace {

// Where the client opens the target's records: the org's checked instance URL without its
// trailing slashes; null for a repository or a URL the login check would refuse.
json::Json target_base_url(const domain::Endpoint& target) {
  const auto* org = std::get_if<domain::AuthorizedOrg>(&target);
  if (org == nullptr || !org->instance_url) {
    return nullptr;
  }
  auto accepted = cli::validate_instance_url(*org->instance_url);
  if (!accepted) {
    return nullptr;
  }
  std::string url = std::move(*accepted);
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  return url;
}

} // namespace

// The Best Effort flags read the session's own rows, not the review's copy the state keeps
// for the way back: what is deployed comes from the session.
void append_state_members(json::Json& object, const workflow::SelectingTestsState& state) {
  append_session_sides(object, state.session);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  // The screen needs only how many components are being deployed, not which.
  object["selectedCount"] = static_cast<std::uint64_t>(state.selected.size());
  json::Json candidates = json::Json::array();
  for (const app_ports::TestCandidate& candidate : state.candidates) {
    candidates.push_back(serialize_test_candidate(candidate));
  }
  object["candidates"] = std::move(candidates);
  object["scenarioDeployMode"] = serialize_optional_deploy_mode(state.scenario_deploy_mode);
  object["targetAllowsBestEffort"] = comparison::target_allows_best_effort(*state.session);
  object["selectionRequiresBestEffort"] =
      comparison::selection_requires_best_effort(state.session->rows(), state.selected);
  object["selectionCarriesPermissionSubjects"] =
      comparison::selection_carries_permission_subjects(state.session->rows(), state.selected);
}

void append_state_members(json::Json& object, const workflow::SelectingFlsContainersState& state) {
  append_session_sides(object, state.session);
  object["selected"] = serialize_component_keys(state.selected);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  json::Json containers = json::Json::array();
  for (const app_ports::FlsContainerOption& option : state.containers) {
    containers.push_back(serialize_fls_container_option(option, state.scenario_containers));
  }
  object["containers"] = std::move(containers);
  object["scenarioUnmatchedContainers"] = json::Json(state.scenario_unmatched_containers);
  object["scenarioDeployMode"] = serialize_optional_deploy_mode(state.scenario_deploy_mode);
  object["targetAllowsBestEffort"] = comparison::target_allows_best_effort(*state.session);
  object["selectionRequiresBestEffort"] =
      comparison::selection_requires_best_effort(state.session->rows(), state.selected);
}

void append_state_members(json::Json& object, const workflow::TargetHealthState& state) {
  append_session_sides(object, state.session);
  object["selected"] = serialize_component_keys(state.selected);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  object["deployMode"] = deploy_mode_wire_name(state.deploy_mode);
  object["findings"] = serialize_target_health_findings(state.findings);
  object["dependents"] = state.dependents;
  object["fixable"] =
      std::any_of(state.findings.begin(), state.findings.end(),
                  [](const bundle_transfer::TargetFinding& finding) { return finding.fixable; });
  object["fixRefusals"] = json::Json(state.fix_refusals);
  object["targetAllowsBestEffort"] = comparison::target_allows_best_effort(*state.session);
  object["selectionRequiresBestEffort"] =
      comparison::selection_requires_best_effort(state.session->rows(), state.selected);
  object["targetBaseUrl"] = target_base_url(state.session->contents().target_side);
}

} // namespace quillmark::protocol
