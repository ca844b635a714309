// What the Tooling-API auto-selection found for the components of one expansion iteration.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "dependency/dependency_warnings.h"
#include "metadata_types/component_key.h"

namespace quillmark::dependency {

using metadata_types::ComponentKey;

// A reference that could not be matched to a component. The overflow entry of a component has
// an empty label and the message "... and {n} more".
struct UnresolvedDependency {
  std::string label;
  std::string message;

  friend bool operator==(const UnresolvedDependency&, const UnresolvedDependency&) = default;
};

// Selected component to the components it references; a key is never in its own set.
using DependencyMap = std::map<ComponentKey, std::set<ComponentKey>>;
using UnresolvedMap = std::map<ComponentKey, std::vector<UnresolvedDependency>>;

struct DependencyDiscovery {
  struct Found {
    DependencyWarnings warnings;
    DependencyMap dependencies;
    UnresolvedMap unresolved;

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

} // namespace quillmark::dependency
