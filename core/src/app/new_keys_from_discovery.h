// The components that the Tooling-API auto-selection found and the working selection lacks, in
// the form a selection takes them.
#pragma once

#include <vector>

#include "app/selection_map.h"
#include "dependency/dependency_discovery.h"

namespace quillmark::app {

// Every referenced key of `found` that `selection` does not hold, in ComponentKey order without
// repeats. A custom field "Object.Field" becomes (CustomField, Object) and, for a local custom
// object, metadata type or platform event, also (its kind, Object); one without '.' gives
// nothing.
std::vector<metadata_types::ComponentKey>
new_keys_from_discovery(const dependency::DependencyDiscovery::Found& found,
                        const SelectionMap& selection);

} // namespace quillmark::app
