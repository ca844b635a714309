// The port adapters of permission transfer: the org's permission set names, the containers
// offered to receive access, the field-level security synchronization run as a deployment of
// its own, and what the package deploy port shares with the latter to plan the permission part
// of its package.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "domain/endpoint.h"
#include "permission_sync/fls_sync_request.h"
#include "permission_sync/permission_container_choices.h"
#include "permission_sync/permission_deployer.h"
#include "progress/progress_reporter.h"
#include "retrieval/retrieve.h"
#include "retrieval/workspace.h"

namespace quillmark::server::ports {

inline constexpr std::string_view kOrgEndpointRequired =
    "This operation requires a Salesforce org endpoint.";
inline constexpr std::string_view kRepositoryPermissionsUnavailable =
    "Reading the permission files of a git repository is not available in this configuration.";
// The API version of the synchronization's own temporary projects and retrieves.
inline constexpr std::string_view kPermissionApiVersion = "65.0";

decltype(app_ports::AppPorts::permission_set_lister)
make_permission_set_lister(std::shared_ptr<const cli::CliGateway> gateway);

// The batch deployer of one synchronization, its temporary projects inside `location`.
using PermissionDeployerFactory =
    std::function<std::shared_ptr<const permission_sync::PermissionBatchDeployer>(
        const retrieval::WorkspaceLocation& location)>;

// Deployers through the CLI, each over a deploy gateway of its own: no Apex tests, no dry run
// and errors not ignored, so that one refused container fails its whole batch and the halving
// retries can single it out. Temporary projects are made for `api_version`.
PermissionDeployerFactory
cli_permission_deployer_factory(std::shared_ptr<const cli::CliGateway> gateway,
                                std::string api_version);

// The alias of an org side that names one (kept exactly as given); a blank alias is refused
// with `kOrgEndpointRequired`, a repository side with `kRepositoryPermissionsUnavailable`,
// both as `Validation` errors.
std::expected<std::string, app_ports::WorkflowError>
org_permission_alias(const domain::Endpoint& side);

// The licences of a transfer into the org `target_alias`: none named by the source beyond its
// container listing, the target's listed through the CLI.
std::shared_ptr<const permission_sync::PermissionLicenseSource>
org_target_license_source(std::shared_ptr<const cli::CliGateway> gateway, std::string target_alias);

// Reports `matchingFlsContainers`, lists both sides' containers and plans the transfer, the
// target org's licences deciding which new permission sets can be created. A repository side
// is refused as `org_permission_alias` refuses it, before any command runs.
decltype(app_ports::AppPorts::permission_container_matcher)
make_permission_container_matcher(std::shared_ptr<progress::ProgressReporter> reporter,
                                  std::shared_ptr<const cli::CliGateway> gateway);

// A synchronization between two orgs through the CLI: the container catalogue and the target
// licences over catalogue-length commands, the retrieve with `settings`.
permission_sync::PermissionSyncRequest org_permission_sync_request(
    std::string source_alias, std::string target_alias,
    std::shared_ptr<const cli::CliGateway> gateway, retrieval::RetrieveSettings settings,
    std::shared_ptr<const permission_sync::PermissionBatchDeployer> deployer);

decltype(app_ports::AppPorts::permission_synchronizer) make_permission_synchronizer(
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PermissionDeployerFactory deployer_factory);

} // namespace quillmark::server::ports
