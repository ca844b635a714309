// The expansion steps of permission set groups and custom metadata records.
#pragma once

#include <vector>

#include "dependency/expansion_step_rules.h"

namespace quillmark::dependency {

// The permission sets and muting permission sets each group lists, all as PermissionSet.
StepKeys expand_permission_set_groups(const std::vector<ComponentRecord>& groups,
                                      const SelectionMap& selection,
                                      domain::DependencyWarnings& warnings);

// The custom metadata type of each record (its fields and the type itself).
StepKeys expand_custom_metadata_records(const std::vector<ComponentRecord>& records,
                                        const SelectionMap& selection,
                                        domain::DependencyWarnings& warnings);

} // namespace quillmark::dependency
