// What the target health check and the target fix are asked about: the selected bundles'
// documents, and the deletions behind the findings the user chose.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "bundle_transfer/target_fix.h"
#include "bundle_transfer/target_health_check.h"
#include "bundle_transfer/transfer_records.h"
#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"

namespace quillmark::app {

// Name to source document of every selected, deployable, changed ProductBundle row that
// travels as records; a name a later row repeats keeps the first row's document.
bundle_transfer::BundleDocuments
selected_bundle_documents(const std::vector<domain::ComparisonRow>& rows,
                          const std::set<metadata_types::ComponentKey>& selection);

// The delete Ids of the chosen fixable findings, one group per deletable object in object
// order, Ids in finding order. Positions past the end choose nothing; findings of the objects
// whose deletion would take children or outside data along are never deleted.
std::vector<bundle_transfer::DeleteGroup>
target_fix_deletions(const std::vector<bundle_transfer::TargetFinding>& findings,
                     const std::set<std::size_t>& chosen);

} // namespace quillmark::app
