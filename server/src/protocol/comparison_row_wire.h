// One comparison row as the review screen reads it: the row's own values, the actions it
// allows, its summary and the components linked to it.
#pragma once

#include "comparison/comparison_session.h"
#include "domain/comparison_row.h"
#include "domain/dependency_maps.h"
#include "domain/endpoint.h"
#include "json/json.h"

namespace quillmark::protocol {

// What the session knows around its rows, lent for one serialization.
struct RowLinks {
  const domain::DependencyGraph& dependencies;
  const domain::UnresolvedDependencies& unresolved;
  const comparison::CascadeSelections& cascades;
  // Only a deploy into an org leads through the Apex test selection.
  const domain::Endpoint& target;
};

// The eighteen members in the client's order; only "blockReason" can be null, and a key the
// maps do not hold gets empty arrays.
json::Json serialize_comparison_row(const domain::ComparisonRow& row, const RowLinks& links);

json::Json serialize_attribute_difference(const domain::AttributeDifference& difference);
json::Json serialize_unresolved_dependency(const domain::UnresolvedDependency& dependency);

} // namespace quillmark::protocol
