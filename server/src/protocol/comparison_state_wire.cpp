// The members of the comparison screens: while a comparison runs and its review.
#include "protocol/comparison_state_wire.h"

#include <nlohmann/json.hpp>

#include "comparison/comparison_session_views.h"
#include "protocol/comparison_row_wire.h"
#include "protocol/component_listing_wire.h"
#include "protocol/endpoint_wire.h"
#include "protocol/mode_wire.h"
#include "protocol/optional_text_wire.h"
#include "protocol/session_header_wire.h"

namespace quillmark::protocol {

// While a comparison runs there are no rows yet, so only the two endpoints and the manifest
// selection are written.
void append_state_members(json::Json& object, const workflow::ComparingState& state) {
  object["source"] = serialize_endpoint(state.source);
  object["target"] = serialize_endpoint(state.target);
  object["manifest"] = serialize_manifest_selection(state.manifest);
}

namespace {

// An absent preselection becomes null; a present one always has all four members, even when its
// optional modes are empty.
json::Json
serialize_scenario_preselection(const std::optional<workflow::ScenarioPreselection>& preselection) {
  if (!preselection) {
    return nullptr;
  }
  json::Json object = json::Json::object();
  object["selected"] = serialize_component_keys(preselection->selected);
  object["flsMode"] = serialize_optional_fls_mode(preselection->fls_mode);
  object["deployMode"] = serialize_optional_deploy_mode(preselection->deploy_mode);
  object["unmatched"] = json::Json(preselection->unmatched);
  return object;
}

} // namespace

// Rows are written as the review holds them, never filtered: the client counts on one entry a
// row.
void append_state_members(json::Json& object, const workflow::ReviewingState& state) {
  // The session's sides come first, followed by the members that depend on the review.
  append_session_sides(object, state.session);
  const comparison::ComparisonContents& contents = state.session->contents();
  // RowLinks only holds references into the session's contents, so it is built once for every row
  // and is valid only while the session is alive.
  const RowLinks links{contents.dependencies, contents.unresolved_dependencies,
                       contents.cascade_selections, contents.target_side};
  json::Json differences = json::Json::array();
  // The rows come from the review state, while "selectionRequiresBestEffort" below is computed
  // from the session contents' rows with no explicit selection.
  for (const domain::ComparisonRow& row : state.rows) {
    differences.push_back(serialize_comparison_row(row, links));
  }
  object["differences"] = std::move(differences);
  object["errorMessage"] = serialize_optional_text(state.error_message);
  object["dependencyWarnings"] = json::Json(contents.dependency_warnings);
  object["scenarioPreselection"] = serialize_scenario_preselection(state.scenario_preselection);
  // Whether the target accepts best effort is asked of the session as a whole, not of any single
  // row.
  object["targetAllowsBestEffort"] = comparison::target_allows_best_effort(*state.session);
  object["selectionRequiresBestEffort"] =
      comparison::selection_requires_best_effort(contents.rows, std::nullopt);
}

} // namespace quillmark::protocol
