// Deploys one batch of permission documents: checks the batch, writes each document as a new
// file into a fresh private project while proving that its folders are still the ones made for
// it, deploys the project through the deploy gateway and removes it again.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "permission_sync/permission_deployer.h"

namespace quillmark::permission_sync {

inline constexpr std::string_view kPackagingFailed =
    "Temporary permission deployment workspace, packaging, or deployment failed.";
inline constexpr std::string_view kWorkspaceNotCreated =
    "Temporary permission deployment workspace could not be created.";
inline constexpr std::string_view kCleanupFailed =
    "Temporary permission deployment workspace cleanup failed.";
inline constexpr std::string_view kPermissionDeployCancelled =
    "Salesforce permission metadata deployment was cancelled.";
inline constexpr std::string_view kBlankTargetAlias = "Target Salesforce alias is blank.";

// What deploys a prepared project folder to an org.
class PermissionDeployGateway {
 public:
  virtual ~PermissionDeployGateway() = default;
  virtual PermissionBatchOutcome
  deploy_with_cli(const std::filesystem::path& source_folder,
                  const std::filesystem::path& project_folder, std::string_view target_alias,
                  const std::set<packaging::PermissionDeployKey>& requested,
                  const concurrency::CancellationProbe& probe) const = 0;
};

// One temporary project made for one batch. The checks answer a failure kind
// ("IllegalArgumentException") when a recorded folder was replaced.
struct PermissionDeployWorkspace {
  std::filesystem::path project_root;
  std::filesystem::path recorded_project_root;
  std::filesystem::path permission_set_folder;
  std::filesystem::path profile_folder;
  std::function<std::expected<void, std::string>()> verify_directory_chain;
  // Removes the project; called once.
  std::function<std::expected<void, std::string>()> cleanup;
};

// A failure without text means the preparation was cancelled.
using PermissionBatchWorkspaceFactory =
    std::function<std::expected<PermissionDeployWorkspace, std::optional<std::string>>()>;

std::shared_ptr<PermissionBatchDeployer>
make_permission_batch_deployer(std::shared_ptr<const PermissionDeployGateway> gateway,
                               PermissionBatchWorkspaceFactory workspace_factory);

} // namespace quillmark::permission_sync
