// The package deploy port over the single-package deployment.
#include "main/ports/package_deploy_port.h"

#include <atomic>
#include <cstdint>

#include "deployment/deploy_gateway.h"
#include "deployment/single_package_project.h"
#include "main/ports/retrieval_ports.h"
#include "metadata/workspace_error.h"

namespace quillmark::server::ports {
namespace {

constexpr std::string_view kNoPlanner =
    "Transferring permissions inside a package is not available in this "
    "configuration.";

// Tells the package folders of one process apart; concurrent deployments take
// different numbers.
std::uint64_t next_package_sequence() {
  static std::atomic<std::uint64_t> sequence{0};
  return sequence.fetch_add(1, std::memory_order_relaxed);
}

app::WorkflowError operation_error(std::string_view text) {
  return app::new_workflow_error(app::WorkflowErrorKind::Operation, text);
}

bool needs_permission_plan(domain::FlsMode mode, const domain::FlsSelection& selection) {
  return mode != domain::FlsMode::NONE &&
         (!selection.fields.empty() || !selection.other_subjects.empty());
}

} // namespace

decltype(app::AppPorts::package_deployer) make_package_deployer(
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PackagePermissionPlanner planner) {
  return
      [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
       gateway = std::move(gateway), planner = std::move(planner)](
          const std::vector<domain::ComparisonRow>& rows, const domain::FlsSelection& selection,
          domain::FlsMode fls_mode,
          const std::optional<std::set<metadata::PermissionComponentKey>>& containers,
          domain::DeployMode mode, const std::optional<std::vector<std::string>>& tests,
          const domain::Endpoint& source, std::string_view target_org, std::string_view api_version,
          app::Probe probe) -> std::expected<deployment::PackageDeployResult, app::WorkflowError> {
        reporter->report_progress(progress::ProgressStage::DeployingPackage);
        const std::uint64_t sequence = next_package_sequence();
        PackagePermissionPlan plan;
        if (needs_permission_plan(fls_mode, selection)) {
          if (!planner) {
            return std::unexpected(operation_error(kNoPlanner));
          }
          auto planned =
              planner(source, target_org, selection, fls_mode, containers, api_version, probe);
          if (!planned) {
            return std::unexpected(std::move(planned.error()));
          }
          plan = std::move(*planned);
        }
        auto location = workspace_location(workspace_root);
        if (!location) {
          return std::unexpected(operation_error(location.error()));
        }
        auto project = deployment::create_single_package_project(*location, api_version, sequence);
        if (!project) {
          return std::unexpected(
              operation_error(metadata::display_workspace_error(project.error())));
        }
        auto deploy_gateway = deployment::make_cli_deploy_gateway(
            gateway, deployment::deploy_options_for_mode(mode, tests));
        auto deployed =
            deployment::deploy_single_package(*deploy_gateway,
                                              deployment::SinglePackageRequest{
                                                  .rows = rows,
                                                  .planned_containers = plan.containers,
                                                  .permission_rows = std::move(plan.rows),
                                                  .source_directory = project->source_directory(),
                                                  .project_directory = project->root(),
                                                  .target_org = std::string(target_org),
                                                  .mode = mode,
                                                  .api_version = std::string(api_version),
                                              },
                                              probe);
        if (plan.workspace) {
          (void)metadata::cleanup_workspace(*plan.workspace);
        }
        // A folder left behind is tried again when the project is dropped; neither
        // failure outweighs the deployment's own outcome.
        (void)project->remove();
        if (!deployed) {
          return std::unexpected(operation_error(deployed.error()));
        }
        return std::move(*deployed);
      };
}

} // namespace quillmark::server::ports
