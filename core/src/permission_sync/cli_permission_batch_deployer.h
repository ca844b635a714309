// The permission batch deployer as a synchronization really runs it: each batch written into a
// fresh permission deployment project and sent through the CLI deploy gateway, whose answers
// are read as the four batch outcomes the halving retries act on.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "packaging/deploy_gateway.h"
#include "packaging/permission_batch.h"
#include "permission_sync/permission_batch_deployer.h"
#include "retrieval/workspace.h"

namespace quillmark::permission_sync {

// A successful deploy becomes `Succeeded` with the job id and whether tests ran; refused
// components keep their type, name and message; the whole answer's message is kept as given.
PermissionBatchOutcome permission_batch_outcome(
    const std::expected<packaging::DeployReply, packaging::DeployError>& answer);

// Deploys a prepared project through `gateway`, asking for the permission containers of the
// batch by their package.xml type and name.
std::shared_ptr<const PermissionDeployGateway>
permission_deploy_gateway_over(std::shared_ptr<packaging::DeployGateway> gateway);

// Each call prepares a new project with `projects`; its clean-up removes the project's
// workspace and answers the workspace's own failure sentence. It never answers cancellation.
PermissionBatchWorkspaceFactory
permission_batch_workspace_factory(packaging::PermissionWorkspaceFactory projects);

// The batch deployer of one deployment: its temporary projects inside `location`, made for
// `api_version`, deployed through `gateway`.
std::shared_ptr<PermissionBatchDeployer>
new_permission_batch_deployer(std::shared_ptr<packaging::DeployGateway> gateway,
                              retrieval::WorkspaceLocation location, std::string api_version);

} // namespace quillmark::permission_sync
