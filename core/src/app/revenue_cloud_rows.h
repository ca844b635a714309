// The rules for product-bundle and constraint-model rows of an org comparison: whether a row
// may carry records into the target, which expression set rows its model carries instead,
// which tagging models the comparison lacks, and which model a compared bundle pulls in.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/revenue_cloud_documents.h"
#include "comparison/comparison_session.h"
#include "domain/comparison_row.h"
#include "domain/dependency_maps.h"
#include "domain/dependency_warnings.h"

namespace quillmark::app {

inline constexpr std::string_view kProductionTargetRecordsText =
    "The target is a production org; turn on «Allow Best Effort against production» in the "
    "plugin settings to transfer records there.";
inline constexpr std::string_view kUnconfirmedTargetRecordsText =
    "The target org class is not confirmed non-production; records are never transferred there.";
inline constexpr std::string_view kCarriedByConstraintModelText =
    "Deployed by the Constraint Model row of the same name.";

// Bundle and model rows carry records (deployable, scope RECORDS) unless their documents
// failed or the target's class forbids it, in which case they are blocked with the reason.
void apply_record_rule(std::vector<domain::ComparisonRow>& rows,
                       const app_ports::RevenueCloudDocumentsResult& documents,
                       comparison::TargetOrgClass target_class,
                       bool allow_best_effort_on_production);

// Expression set definitions and versions that a deployable model row carries are blocked.
void apply_expression_set_rule(std::vector<domain::ComparisonRow>& rows);

// One warning per bundle and tagging model that has no row in the comparison.
void push_bundle_warnings(const std::vector<domain::ComparisonRow>& rows,
                          domain::DependencyWarnings& warnings);

// Each tagging model row without an origin gets the first bundle (in key order) that it tags.
void add_bundle_origins(const std::vector<domain::ComparisonRow>& rows,
                        domain::ReferenceOrigins& origins);

} // namespace quillmark::app
