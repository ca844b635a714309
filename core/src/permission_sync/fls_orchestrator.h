// Deploys changed permission documents in one batch and, when the target refuses components,
// halves the batch again and again until each refused component stands alone; every component
// ends with exactly one status and message.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "permission_sync/permission_deployer.h"

namespace quillmark::permission_sync {

enum class PermissionDeployStatus : std::uint8_t { SUCCEEDED, FAILED, NOT_ATTEMPTED };

struct PermissionComponentOutcome {
  PermissionDeployStatus status = PermissionDeployStatus::NOT_ATTEMPTED;
  std::string message;
  friend bool operator==(const PermissionComponentOutcome&,
                         const PermissionComponentOutcome&) = default;
};

using PermissionOutcomeMap =
    std::map<documents::PermissionComponentKey, PermissionComponentOutcome>;

inline constexpr std::string_view kPermissionDeployed =
    "Permission metadata deployed successfully.";
inline constexpr std::string_view kCancelledBeforeBatch =
    "Not attempted because permission deployment was cancelled before this batch started.";
inline constexpr std::string_view kStoppedAfterFatal =
    "Not attempted because permission deployment stopped after a fatal failure.";
inline constexpr std::string_view kComponentNotAttempted =
    "Permission metadata component was not attempted.";

// Batches are deployed one after another on the caller's thread; the probe is asked before
// each. A blank alias or two components with one key are broken invariants.
PermissionOutcomeMap deploy_permission_components(
    const PermissionBatchDeployer& deployer, std::vector<PermissionMetadataComponent> components,
    std::string_view target_alias, const concurrency::CancellationProbe& probe);

} // namespace quillmark::permission_sync
