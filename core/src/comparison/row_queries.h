// The few rules by which the facade and the deploy run pick rows out of a comparison: what the
// user selected, what of it carries metadata into the target, what is new. Pure functions:
// output in input order (rows in row order, sets in set order), nothing fails.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_ports/app_ports.h"
#include "documents/permission_reference_readers.h"
#include "domain/comparison_row.h"
#include "domain/permission_container_kind.h"
#include "metadata_types/component_key.h"
#include "metadata_types/name_rules.h"

namespace quillmark::comparison {

using RowSelection = std::set<metadata_types::ComponentKey>;
using PermissionContainerRef = std::pair<domain::PermissionContainerKind, std::string>;

// The selected permission sets and profiles that deploy as metadata.
std::set<PermissionContainerRef>
permission_container_rows(const std::vector<domain::ComparisonRow>& rows,
                          const RowSelection& selection);

// Selected Apex classes deployed as metadata whose source marks them as tests; namespaced
// classes are never offered.
std::vector<std::string> detect_apex_test_classes(const std::vector<domain::ComparisonRow>& rows,
                                                  const RowSelection& selection);

// (name, document) of each selected, deployable, changed product bundle carried as records.
std::vector<std::pair<std::string, std::string>>
selected_bundle_documents(const std::vector<domain::ComparisonRow>& rows,
                          const RowSelection& selection);

// The element each Layout row stands for, in row order; whole-layout rows give none.
std::vector<metadata_types::LayoutItemKey>
layout_row_item_keys(const std::vector<domain::ComparisonRow>& rows);

// Every TRACKING_ONLY row, selected or not, deployable or not.
std::vector<std::string> tracking_only_row_names(const std::vector<domain::ComparisonRow>& rows);

// Added, deployable rows of `type` that deploy metadata; the selection is not consulted.
std::vector<std::string> added_row_names_of_type(const std::vector<domain::ComparisonRow>& rows,
                                                 metadata_types::MetadataType type);

// Rows of `type` that deploy metadata from the retrieved document, not from an edited one.
std::vector<metadata_types::ComponentKey>
unedited_metadata_row_keys(const std::vector<domain::ComparisonRow>& rows,
                           metadata_types::MetadataType type);

struct AddedObjectRow {
  std::string name;
  std::string label;
  metadata_types::MetadataType type;

  friend bool operator==(const AddedObjectRow&, const AddedObjectRow&) = default;
};

// Added, deployable objects, custom metadata types and platform events (the object form).
std::vector<AddedObjectRow> added_object_rows(const std::vector<domain::ComparisonRow>& rows);

std::vector<std::string>
active_version_api_names(const std::vector<app_ports::ExpressionSetVersionRecord>& versions);

// "<type name> <name>" of each reference, as a retry note lists what it left out.
std::vector<std::string> removed_reference_labels(
    const std::set<std::pair<documents::PermissionReferenceKind, std::string>>& references);

// The user permissions the first org knows and the second does not (by their PermissionSet
// field maps), in name order.
std::vector<std::string>
user_permissions_missing_in_second(const std::set<std::string>& names,
                                   const std::map<std::string, std::string>& first_fields,
                                   const std::map<std::string, std::string>& second_fields);

// Added objects, custom metadata types and platform events that failed or were not attempted.
std::vector<std::string>
undeployed_added_object_names(const std::vector<packaging::DeployOutcomeRow>& outcome_rows);

// Outcome rows of `type` that failed or were not attempted, whatever their change.
std::vector<std::string>
undeployed_names_of_type(const std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                         metadata_types::MetadataType type);

// (object, field) of each added custom field that failed or was not attempted; a name without
// "." names no field and is skipped.
std::vector<std::pair<std::string, std::string>>
undeployed_added_field_keys(const std::vector<packaging::DeployOutcomeRow>& outcome_rows);

} // namespace quillmark::comparison
