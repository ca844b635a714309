// The members of the end of the workflow: the deployment, the quick deploy, the results and
// the screen of a failed operation.
#include "protocol/deploy_state_wire.h"

#include <nlohmann/json.hpp>

#include "comparison/comparison_session_views.h"
#include "protocol/component_listing_wire.h"
#include "protocol/deploy_result_row_wire.h"
#include "protocol/mode_wire.h"
#include "protocol/optional_text_wire.h"
#include "protocol/session_header_wire.h"

namespace quillmark::protocol {
namespace {

template <class Row, class Serialize>
json::Json serialize_result_rows(const std::vector<Row>& rows, Serialize serialize) {
  json::Json array = json::Json::array();
  for (const Row& row : rows) {
    array.push_back(serialize(row));
  }
  return array;
}

json::Json serialize_tests_summary(const std::optional<packaging::DeployTestCounts>& counts) {
  // The CLI reports a count of zero tests for every deployment, Apex or not: a deployment that
  // ran none has no tests summary to show.
  if (!counts || counts->run == 0) {
    return nullptr;
  }
  json::Json object = json::Json::object();
  object["run"] = counts->run;
  object["failed"] = counts->failed;
  return object;
}

} // namespace

// The deploying screen names both sides but shows no target endpoint.
void append_state_members(json::Json& object, const workflow::DeployingState& state) {
  append_session_header(object, state.session);
  object["sourceAlias"] = comparison::source_endpoint_label(*state.session);
  object["targetAlias"] = comparison::target_endpoint_label(*state.session);
  object["selected"] = serialize_component_keys(state.selected);
  object["flsMode"] = fls_mode_wire_name(state.fls_mode);
  object["deployMode"] = deploy_mode_wire_name(state.deploy_mode);
}

void append_state_members(json::Json& object, const workflow::QuickDeployingState& state) {
  object["targetAlias"] = state.target_alias;
}

// A quick deploy is offered only for a validation the target kept, whatever else the results
// say.
void append_state_members(json::Json& object, const workflow::ResultsState& state) {
  const deploy_run::DeployRunResult& result = state.summary;
  json::Json summary = json::Json::object();
  summary["fieldResults"] = serialize_result_rows(result.outcome_rows, serialize_deploy_result_row);
  summary["flsResults"] =
      serialize_result_rows(result.permission_rows, serialize_permission_transfer_row);
  summary["sanitizedDetails"] = result.summary;
  summary["deployMode"] = deploy_mode_wire_name(result.deploy_mode);
  summary["testsSummary"] = serialize_tests_summary(result.test_counts);
  summary["quickDeployAvailable"] = result.validated_deployment.has_value();
  summary["quickDeploy"] = result.quick_deploy_performed;
  object["summary"] = std::move(summary);
}

void append_state_members(json::Json& object, const workflow::ErrorState& state) {
  object["message"] = state.message;
  object["details"] = serialize_optional_text(state.details);
}

} // namespace quillmark::protocol
