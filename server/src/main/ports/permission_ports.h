// The port adapters of permission transfer: the org's permission set names and the
// field-level security synchronization run as a deployment of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_ports.h"
#include "cli/gateway.h"
#include "deployment/permission_deployer.h"
#include "metadata/workspace.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

inline constexpr std::string_view kOrgEndpointRequired =
    "This operation requires a Salesforce org endpoint.";
inline constexpr std::string_view kRepositoryPermissionsUnavailable =
    "Reading the permission files of a git repository is not available in this configuration.";

decltype(app::AppPorts::permission_set_lister)
make_permission_set_lister(std::shared_ptr<const cli::CliGateway> gateway);

// The batch deployer of one synchronization, its temporary projects inside `location`.
using PermissionDeployerFactory =
    std::function<std::shared_ptr<const deployment::PermissionBatchDeployer>(
        const metadata::WorkspaceLocation& location)>;

decltype(app::AppPorts::permission_synchronizer) make_permission_synchronizer(
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PermissionDeployerFactory deployer_factory);

} // namespace quillmark::server::ports
