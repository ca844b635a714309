// Which comparison rows need which other rows deployed with them: what the Tooling API named,
// the name rules of fields and object children, and the references in the rows' documents.
// References that lead to no row are reported, never followed.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "domain/comparison_row.h"
#include "domain/dependency_discovery.h"
#include "domain/dependency_maps.h"
#include "domain/dependency_warnings.h"
#include "metadata_types/component_key.h"

namespace quillmark::dependency {

// Every row's key with its change.
using ComponentIndex = std::map<metadata_types::ComponentKey, domain::ChangeKind>;

struct DiscoveredReferences {
  // Row → the rows it needs; never a row itself.
  domain::DependencyGraph dependencies;
  // The Tooling API's unresolved entries, unchanged.
  domain::UnresolvedDependencies unresolved;

  friend bool operator==(const DiscoveredReferences&, const DiscoveredReferences&) = default;
};

// Records that `from` needs `to` when both have rows, they differ and `to` is new to the
// target: a component the target already holds is never a dependency by name.
void link_indexed_reference(const ComponentIndex& index, domain::DependencyGraph& dependencies,
                            const metadata_types::ComponentKey& from,
                            const metadata_types::ComponentKey& to);

// `discovery` is null when auto-selection did not run or was disabled. `missing_objects` are
// the selected objects the target lacks: only their new fields are linked to the object.
// Unreadable documents and references to components without a row become warnings. Never
// fails.
DiscoveredReferences
discover_document_references(const std::vector<domain::ComparisonRow>& rows,
                             const domain::DependencyDiscovery::Found* discovery,
                             const std::set<std::string>& missing_objects,
                             domain::DependencyWarnings& warnings);

} // namespace quillmark::dependency
