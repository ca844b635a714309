// The members of the screens before a comparison: loading the orgs, the selection, the return
// to it and the loading of a type's components.
#include "protocol/selection_state_wire.h"

#include <nlohmann/json.hpp>

#include "metadata_types/type_catalogue.h"
#include "protocol/component_listing_wire.h"
#include "protocol/endpoint_wire.h"
#include "protocol/metadata_type_catalog_wire.h"
#include "protocol/optional_text_wire.h"
#include "protocol/org_preparation_wire.h"

namespace quillmark::protocol {
namespace {

// Keeps the input order; no orgs gives an empty array, not null.
json::Json serialize_orgs(const std::vector<domain::AuthorizedOrg>& orgs) {
  json::Json array = json::Json::array();
  for (const auto& org : orgs) {
    array.push_back(serialize_authorized_org(org));
  }
  return array;
}

// When no endpoint has been chosen yet, the member is sent as null rather than left out.
json::Json serialize_optional_endpoint(const std::optional<domain::Endpoint>& endpoint) {
  return endpoint ? serialize_endpoint(*endpoint) : json::Json(nullptr);
}

// Each component goes through serialize_listed_component in the order given; an empty list gives
// an empty array.
json::Json serialize_components(const workflow::Components& components) {
  json::Json array = json::Json::array();
  for (const auto& component : components) {
    array.push_back(serialize_listed_component(component));
  }
  return array;
}

// Without a summary the member is null; otherwise it holds the imported value and the warnings as
// an array.
json::Json serialize_import_summary(const std::optional<workflow::ImportSummary>& summary) {
  if (!summary) {
    return nullptr;
  }
  json::Json object = json::Json::object();
  object["imported"] = summary->imported;
  object["warnings"] = json::Json(summary->warnings);
  return object;
}

// The status's name, or null when no status is known.
json::Json serialize_external_keys(const std::optional<workflow::ExternalKeyStatus>& status) {
  return status ? json::Json(workflow::external_key_status_name(*status)) : json::Json(nullptr);
}

// The members that the selection screen and the return to it share, "orgs" to "manifest".
// The catalogue is built afresh each time: it is static, and a copy kept between states would
// be one more thing to keep in step with the tables.
struct SelectionScreen {
  // Every member except current_type is a reference into the state, so the struct must not outlive
  // the call that builds it. Each caller builds it as a temporary inside a single statement.
  const std::vector<domain::AuthorizedOrg>& orgs;
  const std::optional<domain::Endpoint>& source;
  const std::optional<domain::Endpoint>& target;
  metadata_types::MetadataType current_type;
  const workflow::Components& components;
  const domain::SelectionMap& manifest;
};

// Both selection screens call this before their own members, so the shared members always come
// first and in the same order.
void append_selection_screen(json::Json& object, const SelectionScreen& screen) {
  object["orgs"] = serialize_orgs(screen.orgs);
  object["source"] = serialize_optional_endpoint(screen.source);
  object["target"] = serialize_optional_endpoint(screen.target);
  object["metadataTypes"] = serialize_metadata_types();
  object["metadataCategories"] = serialize_metadata_categories();
  object["currentType"] = metadata_types::metadata_type_name(screen.current_type);
  object["components"] = serialize_components(screen.components);
  object["manifest"] = serialize_manifest_selection(screen.manifest);
}

} // namespace

// This state adds no members, so the object holds only what the caller wrote before the call.
void append_state_members(json::Json&, const workflow::LoadingOrgsState&) {}

void append_state_members(json::Json& object, const workflow::SelectingState& state) {
  // The braces fill the fields by position, so the values must follow the struct's field order.
  // Swapping source and target would still compile but would send the two sides swapped.
  append_selection_screen(object, {state.orgs, state.source, state.target, state.current_type,
                                   state.components, state.manifest});
  // Members only the selection screen has follow the shared ones, and each is null when its value
  // is absent.
  object["errorMessage"] = serialize_optional_text(state.error_message);
  object["importSummary"] = serialize_import_summary(state.import_summary);
  object["orgPreparation"] = serialize_org_preparation(state.org_preparation);
  object["externalKeys"] = serialize_external_keys(state.external_keys);
}

void append_state_members(json::Json& object, const workflow::ReturningToSelectionState& state) {
  // The return screen sends only the shared members: no error, import summary, preparation report
  // or key status.
  append_selection_screen(object, {state.orgs, state.source, state.target, state.current_type,
                                   state.components, state.manifest});
}

void append_state_members(json::Json& object, const workflow::LoadingComponentsState& state) {
  object["orgs"] = serialize_orgs(state.orgs);
  // Here the source is always present and is written directly, while the target may still be null.
  object["source"] = serialize_endpoint(state.source);
  object["target"] = serialize_optional_endpoint(state.target);
}

} // namespace quillmark::protocol
