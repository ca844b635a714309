// Redeploying the Permission Sets and Profiles the target rejected, without the user permissions
// and references its failure messages named, in a few passes.
#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/listing_cache.h"
#include "deploy_run/retry_package.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "merging/user_permission_filter.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kPermissionSetRetryTitle =
    "Retry of this Permission Set without the reference(s) the target named";
inline constexpr std::string_view kProfileRetryTitle =
    "Retry of this Profile without the reference(s) the target named";

// An org's user permissions by org name (the reviewed username), through the deploy run's cache,
// so that the preparation and both retries ask each org only once.
using UserPermissionLoader =
    std::function<std::expected<TargetUserPermissions, app_ports::WorkflowError>(
        std::string_view org, const concurrency::CancellationProbe& probe)>;

struct PermissionRetryInput {
  const app_ports::AppPorts& ports;
  const comparison::ComparisonSession& session;
  const std::vector<domain::ComparisonRow>& deploy_rows;
  domain::DeployMode mode;
  // What the preparation left out of these components before the package deploy.
  const StepNotes& preparation_notes;
  // Every outcome row's message before the follow-ups added notes.
  const MessagesByKey& failure_messages;
  // The deploy run's cache, shared with the preparation and the other retry.
  const UserPermissionLoader& user_permissions;
};

// At most three retry deploys. Never fails: a port failure ends the retries, an unreadable
// document skips its component.
void retry_permission_sets_without_rejected(const PermissionRetryInput& input,
                                            DeployRunResult& result,
                                            const concurrency::CancellationProbe& probe);

// At most five retry deploys; also recognises the permissions a standard profile may not change.
void retry_profiles_without_rejected(const PermissionRetryInput& input, DeployRunResult& result,
                                     const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
