// The expansion steps of expression sets and context definitions.
#pragma once

#include <vector>

#include "dependency/expansion_step_rules.h"

namespace quillmark::dependency {

// Records of ExpressionSetDefinition and ExpressionSetDefinitionVersion: a version's definition,
// and the decision tables and context definitions both kinds name.
StepKeys expand_expression_sets(const std::vector<ComponentRecord>& records,
                                const SelectionMap& selection,
                                domain::DependencyWarnings& warnings);

// The objects and other context definitions a context definition names.
StepKeys expand_context_definitions(const std::vector<ComponentRecord>& records,
                                    const SelectionMap& selection,
                                    domain::DependencyWarnings& warnings);

} // namespace quillmark::dependency
