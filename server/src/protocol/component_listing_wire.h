// The JSON forms of components: a listed component, a component key, a set of keys and the
// manifest selection.
#pragma once

#include <set>

#include "cli/catalogs/listed_component.h"
#include "domain/selection_map.h"
#include "json/json.h"
#include "metadata_types/component_key.h"

namespace quillmark::protocol {

// "apiName", "label".
json::Json serialize_listed_component(const cli::catalogs::ListedComponent& component);

// "metadataType" (the type id), "name".
json::Json serialize_component_key(const metadata_types::ComponentKey& key);

// One key object per key, in the set's order (type, then name bytes).
json::Json serialize_component_keys(const std::set<metadata_types::ComponentKey>& keys);

// One member per type, keyed by the type id, each an array of names; types and names in the
// map's order. An empty selection is the empty object.
json::Json serialize_manifest_selection(const domain::SelectionMap& selection);

} // namespace quillmark::protocol
