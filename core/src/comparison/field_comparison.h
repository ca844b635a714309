// Turns the source and target snapshots of one metadata type into comparison rows: compared
// fields, bodies, bundle files and whole documents, with the two Salesforce rules that a field
// needs its object in the target and that a standard field changes only in its tracking.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/comparison_row.h"
#include "metadata_types/type_descriptor.h"

namespace quillmark::comparison {

inline constexpr std::string_view kTargetObjectMissing = "Target object is missing";

// One row per source snapshot, in byte order of the names (equal names in input order); a
// target snapshot without a source counterpart gives none. `target_objects` names the objects
// the target lacks: a field of such an object is blocked as an ADD whatever the target holds.
// Takes the source snapshots by value so that a caller done with them can move them into the
// rows. Never fails.
std::vector<domain::ComparisonRow> compare_field_components(
    const metadata_types::TypeDescriptor& descriptor, std::vector<domain::ComponentSnapshot> source,
    std::span<const domain::ComponentSnapshot> target, const std::set<std::string>& target_objects);

// The object a component belongs to: for custom fields the part of the name before the first
// "." (the whole name without one), for every other type the whole name.
std::string_view component_object_name(const metadata_types::TypeDescriptor& descriptor,
                                       std::string_view name);

// The compared fields whose values differ, in the descriptor's order; a missing entry counts
// as absent. Numeric fields compare numbers, the others texts byte for byte.
std::vector<domain::AttributeDifference>
compare_component_values(const metadata_types::TypeDescriptor& descriptor,
                         std::span<const domain::FieldValue> source,
                         std::span<const domain::FieldValue> target);

// "Track History" and "Track Feed History" when they differ, valued "true" or "false"; a
// document that cannot be read counts as both false.
std::vector<domain::AttributeDifference>
compare_tracking_flags(const domain::ComponentSnapshot& source,
                       const domain::ComponentSnapshot& target);

// Present only when some file was added, removed or changed.
std::optional<domain::BundleFileChanges>
compare_bundle_files(const domain::ComponentSnapshot& source,
                     const domain::ComponentSnapshot& target);

} // namespace quillmark::comparison
