// What an imported session file preselects on the review of the comparison that follows it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/comparison_row.h"
#include "workflow/workflow.h"
#include "workflow/workflow_state.h"

namespace quillmark::workflow {

// The parts of an imported session file that wait for the next review.
struct PendingScenario {
  std::optional<ComponentKeySet> components;
  std::optional<FlsMode> fls_mode;
  std::optional<DeployMode> deploy_mode;
  // The Apex tests and the permission containers the scenario chose.
  std::optional<std::vector<std::string>> apex_tests;
  std::optional<std::set<PermissionContainerRef>> containers;
};

// None without a scenario or when it asks for nothing. The scenario's components that are
// rows become `selected`; each other one gets a sentence in `unmatched`, in the set's order.
std::optional<ScenarioPreselection>
build_scenario_preselection(const std::optional<PendingScenario>& scenario,
                            const std::vector<domain::ComparisonRow>& rows);

} // namespace quillmark::workflow
