// Which comparison rows stay in a comparison: the rows the user selected and, through the
// dependency graph and the document references, everything they require, each pulled-in row
// naming the component that pulled it in.
#pragma once

#include <string_view>
#include <vector>

#include "domain/comparison_row.h"
#include "domain/dependency_maps.h"
#include "domain/selection_map.h"
#include "metadata_types/type_descriptor.h"

namespace quillmark::comparison {

// The name under which a component is selected: the object part of a custom field name
// (custom fields are selected per object), the whole name for every other type.
std::string_view row_selection_name(const metadata_types::TypeDescriptor& descriptor,
                                    std::string_view name);

// `selection` is the request's own, before dependency expansion. On return `rows` holds the
// kept rows in their previous order with their required-by notes, and `graph` and
// `unresolved` mention kept keys only. New objects whose selected fields were kept come
// along, so that the fields have an object to be created in.
void resolve_comparison_scope(std::vector<domain::ComparisonRow>& rows,
                              const domain::SelectionMap& selection, domain::DependencyGraph& graph,
                              domain::UnresolvedDependencies& unresolved,
                              const domain::ReferenceOrigins& origins);

// The required keys the working selection does not hold yet, in key order. A custom field
// stands for its object's fields (and, for a custom object kind, the object itself).
std::vector<metadata_types::ComponentKey>
unselected_dependency_keys(const domain::DependencyGraph& dependencies,
                           const domain::SelectionMap& selection);

} // namespace quillmark::comparison
