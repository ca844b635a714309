// The JSON forms of components: a listed component, a component key, a set of keys and the
// manifest selection.
#include "protocol/component_listing_wire.h"

#include <nlohmann/json.hpp>

#include "metadata_types/type_catalogue.h"

namespace quillmark::protocol {

// Only the API name and the label are written; the component's other fields stay on the server.
json::Json serialize_listed_component(const cli::catalogs::ListedComponent& component) {
  json::Json object = json::Json::object();
  object["apiName"] = component.api_name;
  object["label"] = component.label;
  return object;
}

// The type is written as its catalogue name, the same form that serialize_comparison_row uses for
// "metadataType".
json::Json serialize_component_key(const metadata_types::ComponentKey& key) {
  json::Json object = json::Json::object();
  object["metadataType"] = metadata_types::metadata_type_name(key.type);
  object["name"] = key.name;
  return object;
}

// Iterating a std::set yields the keys in its sort order, and an empty set gives the empty array.
json::Json serialize_component_keys(const std::set<metadata_types::ComponentKey>& keys) {
  json::Json array = json::Json::array();
  for (const auto& key : keys) {
    array.push_back(serialize_component_key(key));
  }
  return array;
}

// Starting from an explicit object makes an empty selection the empty object and not null; each
// type name becomes a std::string because it is used as a member key.
json::Json serialize_manifest_selection(const domain::SelectionMap& selection) {
  json::Json object = json::Json::object();
  for (const auto& [type, names] : selection) {
    object[std::string(metadata_types::metadata_type_name(type))] = json::Json(names);
  }
  return object;
}

} // namespace quillmark::protocol
