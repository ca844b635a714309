// Matching an imported scenario's components against the rows of a comparison.
#include "workflow/scenario_preselection.h"

#include <fmt/format.h>

#include "metadata_types/type_catalogue.h"

namespace quillmark::workflow {

std::optional<ScenarioPreselection>
build_scenario_preselection(const std::optional<PendingScenario>& scenario,
                            const std::vector<domain::ComparisonRow>& rows) {
  if (!scenario || (!scenario->components && !scenario->fls_mode && !scenario->deploy_mode)) {
    return std::nullopt;
  }
  ScenarioPreselection preselection;
  preselection.fls_mode = scenario->fls_mode;
  preselection.deploy_mode = scenario->deploy_mode;
  if (!scenario->components) {
    return preselection;
  }
  ComponentKeySet row_keys;
  for (const domain::ComparisonRow& row : rows) {
    row_keys.insert(row.key());
  }
  for (const metadata_types::ComponentKey& key : *scenario->components) {
    if (row_keys.contains(key)) {
      preselection.selected.insert(key);
      continue;
    }
    // The session file reader refuses record types, so every key here has a descriptor.
    preselection.unmatched.push_back(
        fmt::format("Component '{}' of type {} from the scenario file was not found in this "
                    "comparison and was skipped.",
                    key.name, metadata_types::type_descriptor(key.type).plural_label));
  }
  return preselection;
}

} // namespace quillmark::workflow
