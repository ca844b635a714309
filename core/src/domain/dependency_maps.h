// The maps that link the components of one comparison: what each requires, what could not be
// matched to a component, and which document first referenced a component.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "metadata_types/component_key.h"

namespace quillmark::domain {

using metadata_types::ComponentKey;

// Component → the components it requires.
using DependencyGraph = std::map<ComponentKey, std::set<ComponentKey>>;

// One reference that no component of the comparison answers.
struct UnresolvedDependency {
  // The referenced type, one space, the referenced name; empty on the overflow entry.
  std::string label;
  std::string message;

  friend bool operator==(const UnresolvedDependency&, const UnresolvedDependency&) = default;
};

using UnresolvedDependencies = std::map<ComponentKey, std::vector<UnresolvedDependency>>;

// Referenced component → the component whose document references it; the first found wins.
using ReferenceOrigins = std::map<ComponentKey, ComponentKey>;

} // namespace quillmark::domain
