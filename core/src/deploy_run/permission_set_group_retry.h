// Redeploying, once, the Permission Set Groups that failed with the Permission Sets of the same
// deployment, without the members the target still lacks.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/retry_package.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "merging/permission_set_group_filter.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kPermissionSetGroupRetryTitle =
    "Retried this Permission Set Group without the Permission Set(s) that did not deploy in this "
    "run";

// A Permission Set added by this deployment that only its own retry deployed.
bool deployed_on_permission_set_retry(const packaging::DeployOutcomeRow& row);

// None when the filter removed nothing.
std::optional<std::string>
kept_permission_sets_note(const merging::PermissionSetGroupFilterResult& result);

std::string psg_retry_note(const std::set<std::string>& members,
                           const std::set<std::string>& deployed_on_retry);

// `available_permission_sets`: what the target lists together with the new permission sets of
// this deployment.
void retry_permission_set_groups(const app_ports::AppPorts& ports,
                                 const comparison::ComparisonSession& session,
                                 const std::vector<domain::ComparisonRow>& deploy_rows,
                                 DeployRunResult& result, domain::DeployMode mode,
                                 const std::set<std::string>& available_permission_sets,
                                 const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
