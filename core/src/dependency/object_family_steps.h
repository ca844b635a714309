// The expansion steps of the object family: layouts, custom field lookups and roll-up summaries,
// global value sets, and the children of objects.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "dependency/expansion_step_rules.h"
#include "documents/layout_reader.h"

namespace quillmark::dependency {

// A field item of any column of any section names a local custom field.
bool has_local_custom_reference(const documents::LayoutModel& model);

// The object of a layout and the child objects of its related lists, when custom fields of them
// are shown. Pushes no warnings: a layout that does not parse is passed over.
StepKeys expand_layout_fields(const std::vector<ComponentRecord>& layouts,
                              const SelectionMap& selection);

StepKeys expand_custom_field_lookups(const std::vector<ComponentRecord>& fields,
                                     const SelectionMap& selection,
                                     domain::DependencyWarnings& warnings);

StepKeys expand_custom_field_summaries(const std::vector<ComponentRecord>& fields,
                                       const SelectionMap& selection,
                                       domain::DependencyWarnings& warnings);

StepKeys expand_global_value_sets(const std::vector<ComponentRecord>& fields,
                                  const SelectionMap& selection,
                                  domain::DependencyWarnings& warnings);

// The parent objects of the object children the user selected (record types, list views and
// the like). `object_names` are the objects the target already has: their fields are not
// brought in for a child alone.
StepKeys expand_object_children(const SelectionMap& request_selection,
                                const SelectionMap& selection,
                                const std::set<std::string>& object_names);

} // namespace quillmark::dependency
