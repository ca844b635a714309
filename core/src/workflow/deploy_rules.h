// The rules of the deploy road: which selected rows can travel, which screens a deployment
// passes through, and what an imported scenario names that the target does not offer.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/deploy_choices.h"
#include "comparison/comparison_session.h"
#include "workflow/workflow.h"

namespace quillmark::workflow {

inline constexpr std::string_view kNoDeploySessionText =
    "No comparison session is available for deployment.";
inline constexpr std::string_view kNothingDeployableText =
    "Select at least one deployable component.";
inline constexpr std::string_view kRevenueCloudDeployText =
    "Deploying Revenue Cloud data records is not available in this configuration.";
inline constexpr std::string_view kDeploymentRejectedText =
    "Background executor rejected the deployment.";
inline constexpr std::string_view kQuickDeploymentRejectedText =
    "Background executor rejected the quick deployment.";

// The selected keys that can travel: changed rows that deploy something, and, when access is
// transferred, unchanged rows that name a permission subject. Other keys drop silently.
ComponentKeySet deployable_selection(const std::vector<domain::ComparisonRow>& rows,
                                     const ComponentKeySet& selected, FlsMode fls_mode);

// Some chosen row is a Revenue Cloud data record, or a product bundle that does not travel as
// records.
bool selection_holds_revenue_cloud(const std::vector<domain::ComparisonRow>& rows,
                                   const ComponentKeySet& selected);

// Some chosen, deployable, changed ProductBundle row travels as records: the target's health
// is checked before such a deployment.
bool selection_holds_bundle_records(const std::vector<domain::ComparisonRow>& rows,
                                    const ComponentKeySet& selected);

// Some chosen, changed row deploys Apex-bearing metadata into an org.
bool needs_apex_test_selection(const comparison::ComparisonSession& session,
                               const ComponentKeySet& selected);

// Access is transferred and some chosen row names a permission subject.
bool needs_fls_containers(const comparison::ComparisonSession& session,
                          const ComponentKeySet& selected, FlsMode fls_mode);

// One sentence per scenario container that the target does not offer, in the set's order.
std::vector<std::string>
unmatched_scenario_containers(const std::set<PermissionContainerRef>& scenario,
                              const std::vector<app_ports::FlsContainerOption>& offered);

} // namespace quillmark::workflow
