// One expansion iteration after its retrieval and reading: the records sorted into the steps'
// buckets, the twelve steps in their order, the auto-selection's outcome, the stop rule and the
// cap.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dependency/expansion_step_rules.h"
#include "domain/dependency_discovery.h"

namespace quillmark::dependency {

inline constexpr std::uint32_t kMaxExpansionIterations = 10;

// ExpressionSetDefinition and ExpressionSetDefinitionVersion, each when the catalogue has it.
std::vector<MetadataType> expression_set_definition_types();

// A copy of `selection` that also selects, under ExpressionSetDefinition, every ConstraintModel
// name that is a plain API name: a constraint model is compared with its definition.
SelectionMap add_constraint_model_definitions(const SelectionMap& selection);

// Runs the twelve steps over the records read in this iteration and returns what they propose,
// each key once at the place of its first proposer.
std::vector<metadata_types::ComponentKey>
run_expansion_steps(const std::vector<ComponentRecord>& records,
                    const SelectionMap& request_selection, const SelectionMap& working_selection,
                    const std::set<std::string>& target_object_names,
                    domain::DependencyWarnings& warnings);

// Takes in the auto-selection's outcome: its warnings or its reason go to `warnings`, its new
// keys join `new_keys` (a key already there stays where it is), and a found outcome is merged
// into `accumulated`.
void take_discovery_outcome(domain::DependencyDiscovery outcome,
                            const SelectionMap& working_selection,
                            std::vector<metadata_types::ComponentKey>& new_keys,
                            std::optional<domain::DependencyDiscovery::Found>& accumulated,
                            domain::DependencyWarnings& warnings);

// The stop rule and the cap: true when the iterations go on, after the new keys were added to
// the working selection and the count raised. Nothing new ends them; so does a tenth expansion
// already made, with the warning "Dependency expansion stopped after 10 iterations; remaining
// dependencies were not followed." and the new keys left out.
bool close_expansion_iteration(const std::vector<metadata_types::ComponentKey>& new_keys,
                               std::uint32_t& iteration_count, SelectionMap& working_selection,
                               domain::DependencyWarnings& warnings);

} // namespace quillmark::dependency
