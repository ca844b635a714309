// The port adapter that deploys a deploy run's components, and the permission
// documents a permission plan changed for them, as one package to the target
// org.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "documents/permission_models.h"
#include "domain/endpoint.h"
#include "domain/fls_mode.h"
#include "domain/fls_selection.h"
#include "git/git_client.h"
#include "packaging/single_package.h"
#include "progress/progress_reporter.h"
#include "retrieval/workspace.h"

namespace quillmark::server::ports {

// The changed permission documents and the rows the plan already decided; the
// workspace it retrieved into, removed once the package deployment is over.
struct PackagePermissionPlan {
  std::vector<packaging::PlannedPermissionContainer> containers;
  std::vector<domain::PermissionTransferRow> rows;
  std::shared_ptr<retrieval::Workspace> workspace;
};

// Plans the permission part of a package: source side, target org, the
// subjects, the mode, the chosen containers (none: all), the API version.
using PackagePermissionPlanner =
    std::function<std::expected<PackagePermissionPlan, app_ports::WorkflowError>(
        const domain::Endpoint&, std::string_view, const domain::FlsSelection&, domain::FlsMode,
        const std::optional<std::set<documents::PermissionComponentKey>>&, std::string_view,
        app_ports::Probe)>;

// Plans through the CLI: the containers of both sides, the target's licences and documents
// retrieved into a workspace inside the workspace root's private folder, made for the package's
// API version. A repository source's permission sets and profiles are read from the revision its
// side names, through `client`, and the target org answers the queries a source org would; without
// a client a repository source is refused.
PackagePermissionPlanner
make_package_permission_planner(std::filesystem::path workspace_root,
                                std::shared_ptr<const cli::CliGateway> gateway,
                                std::shared_ptr<const git::GitClient> client = nullptr);

// Reports `deployingPackage`, plans the permission part when the mode and the
// subjects ask for one, builds the package in a private project folder and
// deploys it through a deploy gateway made for the deploy mode; the folder is
// removed whatever happened. Without a planner, a request that needs a
// permission plan fails rather than deploying without it.
decltype(app_ports::AppPorts::package_deployer) make_package_deployer(
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PackagePermissionPlanner planner);

} // namespace quillmark::server::ports
