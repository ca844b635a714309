// The components that the Tooling-API auto-selection found and the working selection lacks, in
// the form a selection takes them.
#pragma once

#include <vector>

#include "domain/dependency_discovery.h"
#include "domain/selection_map.h"

namespace quillmark::dependency {

// Every referenced key of `found` that `selection` does not hold, in ComponentKey order without
// repeats. A custom field "Object.Field" becomes (CustomField, Object) and, for a local custom
// object, metadata type or platform event, also (its kind, Object); one without '.' gives
// nothing.
std::vector<metadata_types::ComponentKey>
new_keys_from_discovery(const domain::DependencyDiscovery::Found& found,
                        const domain::SelectionMap& selection);

} // namespace quillmark::dependency
