// The expansion steps of decision tables, decision table dataset links and pricing recipes.
#pragma once

#include <vector>

#include "dependency/expansion_step_rules.h"

namespace quillmark::dependency {

// Keys for the local custom objects the given decision tables name; unreadable documents and bad
// names become warnings.
StepKeys expand_decision_tables(const std::vector<ComponentRecord>& tables,
                                const SelectionMap& selection,
                                domain::DependencyWarnings& warnings);

// Keys for the decision tables and custom source objects the given dataset links name.
StepKeys expand_decision_table_dataset_links(const std::vector<ComponentRecord>& links,
                                             const SelectionMap& selection,
                                             domain::DependencyWarnings& warnings);

// Keys for the expression set definitions and decision tables the given pricing recipes name.
StepKeys expand_pricing_recipes(const std::vector<ComponentRecord>& recipes,
                                const SelectionMap& selection,
                                domain::DependencyWarnings& warnings);

} // namespace quillmark::dependency
