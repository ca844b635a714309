// What the Tooling-API auto-selection found for the components of one expansion iteration.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "domain/dependency_maps.h"
#include "domain/dependency_warnings.h"
#include "metadata_types/component_key.h"

namespace quillmark::domain {

using metadata_types::ComponentKey;

struct DependencyDiscovery {
  struct Found {
    DependencyWarnings warnings;
    DependencyGraph dependencies;
    UnresolvedDependencies unresolved;

    friend bool operator==(const Found&, const Found&) = default;
  };
  // "Dependency auto-selection is disabled: {why}".
  struct Disabled {
    std::string reason;

    friend bool operator==(const Disabled&, const Disabled&) = default;
  };

  std::variant<Found, Disabled> outcome;

  friend bool operator==(const DependencyDiscovery&, const DependencyDiscovery&) = default;
};

// Folds one iteration's outcome into what earlier iterations found: sets are united, unresolved
// entries appended unless one with the same label and message is there; warnings are dropped.
DependencyDiscovery::Found
merge_dependency_discovery(std::optional<DependencyDiscovery::Found> accumulated,
                           DependencyDiscovery::Found outcome);

} // namespace quillmark::domain
