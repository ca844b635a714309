// One comparison row as the review screen reads it.
#include "protocol/comparison_row_wire.h"

#include <nlohmann/json.hpp>

#include "domain/row_permission_subject.h"
#include "domain/row_repository_path.h"
#include "domain/row_summary.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/change_kind_wire.h"
#include "protocol/component_listing_wire.h"
#include "protocol/optional_text_wire.h"

namespace quillmark::protocol {
namespace {

// Each enumerator has its own name; the return after the switch is reached only for a value
// outside the enumeration, which is then written as "FULL".
std::string_view scope_wire_name(domain::DeployScope scope) {
  switch (scope) {
  case domain::DeployScope::FULL:
    return "FULL";
  case domain::DeployScope::TRACKING_ONLY:
    return "TRACKING_ONLY";
  case domain::DeployScope::PERMISSIONS_ONLY:
    return "PERMISSIONS_ONLY";
  case domain::DeployScope::RECORDS:
    return "RECORDS";
  }
  return "FULL";
}

// The map's entry for `key` in the map's order, each element written by `write`; [] without one.
template <typename Map, typename Write>
json::Json linked_array(const Map& map, const metadata_types::ComponentKey& key, Write write) {
  json::Json array = json::Json::array();
  // Looks the row's key up in a session map; a key the map does not hold leaves the array empty,
  // so the member is always an array and never null.
  if (const auto found = map.find(key); found != map.end()) {
    for (const auto& element : found->second) {
      array.push_back(write(element));
    }
  }
  return array;
}

} // namespace

// Both sides' values go through serialize_optional_text, so an attribute a side does not have is
// written the same way as any other absent text.
json::Json serialize_attribute_difference(const domain::AttributeDifference& difference) {
  json::Json object = json::Json::object();
  object["displayName"] = difference.display_name;
  object["sourceValue"] = serialize_optional_text(difference.source_value);
  object["targetValue"] = serialize_optional_text(difference.target_value);
  return object;
}

// The dependency's label is written under the member name "reference".
json::Json serialize_unresolved_dependency(const domain::UnresolvedDependency& dependency) {
  json::Json object = json::Json::object();
  object["reference"] = dependency.label;
  object["message"] = dependency.message;
  return object;
}

// Several members are derived from the row by domain helpers rather than copied from fields: the
// three action flags, the summary and "editable". Only "opensTestScreen" also depends on the link
// set, through its target endpoint.
json::Json serialize_comparison_row(const domain::ComparisonRow& row, const RowLinks& links) {
  json::Json object = json::Json::object();
  object["metadataType"] = metadata_types::metadata_type_name(row.type());
  object["name"] = row.name();
  object["change"] = change_kind_wire_name(row.change);
  object["deployable"] = row.deployable;
  object["blockReason"] = serialize_optional_text(row.block_reason);
  // "canDeployMetadata", "canDeploy" and "canSyncPermissions" are computed separately, so a row
  // may allow one action and not another.
  object["canDeployMetadata"] = domain::can_deploy_metadata(row);
  object["canDeploy"] = domain::can_deploy(row);
  object["canSyncPermissions"] = domain::row_has_permission_subject(row);
  object["metadataDeploy"] = scope_wire_name(row.scope);
  object["summary"] = domain::row_status_with_requirement(row);
  json::Json differences = json::Json::array();
  for (const auto& difference : row.attribute_differences) {
    differences.push_back(serialize_attribute_difference(difference));
  }
  object["attributeDifferences"] = std::move(differences);
  // Dependencies and cascade selections are both written as component key objects, taken from the
  // session's maps and not from the row itself.
  object["dependencies"] = linked_array(links.dependencies, row.key(), serialize_component_key);
  object["cascadeSelects"] = linked_array(links.cascades, row.key(), serialize_component_key);
  // The same row can give a different answer here depending on which endpoint the session deploys
  // into.
  object["opensTestScreen"] = domain::row_opens_test_screen(row, links.target);
  object["edited"] = row.edited;
  object["editable"] = domain::row_has_repository_path(row);
  object["bodyChanged"] = row.body_changed;
  // Unresolved dependencies use their own element writer, so each element has "reference" and
  // "message" rather than a component key's members.
  object["unresolvedDependencies"] =
      linked_array(links.unresolved, row.key(), serialize_unresolved_dependency);
  return object;
}

} // namespace quillmark::protocol
