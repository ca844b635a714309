// Merging the auto-selection outcomes of the expansion iterations.
#include "domain/dependency_discovery.h"

#include <algorithm>

namespace quillmark::domain {

DependencyDiscovery::Found
merge_dependency_discovery(std::optional<DependencyDiscovery::Found> accumulated,
                           DependencyDiscovery::Found outcome) {
  // Warnings are cleared even on the first iteration, so the returned Found never carries warnings
  // from any iteration.
  outcome.warnings.clear();
  if (!accumulated) {
    return outcome;
  }
  for (auto& [component, references] : outcome.dependencies) {
    // std::set::merge moves only the keys the accumulated set lacks; any duplicates stay behind in
    // the outcome, which is then dropped.
    accumulated->dependencies[component].merge(references);
  }
  for (auto& [component, entries] : outcome.unresolved) {
    std::vector<UnresolvedDependency>& kept = accumulated->unresolved[component];
    for (UnresolvedDependency& entry : entries) {
      // A linear search by label and message keeps the first copy and the order of first arrival.
      if (std::find(kept.begin(), kept.end(), entry) == kept.end()) {
        kept.push_back(std::move(entry));
      }
    }
  }
  return std::move(*accumulated);
}

} // namespace quillmark::domain
