// The package deploy port over the single-package deployment.
#include "main/ports/package_deploy_port.h"

#include <atomic>
#include <cstdint>

#include "main/ports/branch_permission_ports.h"
#include "main/ports/permission_ports.h"
#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "packaging/deploy_gateway.h"
#include "packaging/single_package_project.h"
#include "permission_sync/cli_permission_batch_deployer.h"
#include "permission_sync/fls_synchronizer.h"
#include "retrieval/permission_retrieve.h"
#include "retrieval/workspace_error.h"

namespace quillmark::server::ports {
namespace {

// Message of the Operation error returned when a request needs a permission plan but the deployer
// was built without a planner.
constexpr std::string_view kNoPlanner =
    "Transferring permissions inside a package is not available in this "
    "configuration.";

// Tells the package folders of one process apart; concurrent deployments take
// different numbers.
std::uint64_t next_package_sequence() {
  // A function-local static is initialised once and shared by every deployer in the process.
  // Relaxed ordering is enough because only the uniqueness of each returned number matters, not
  // its order against other memory. The first call returns 0, the next 1, and so on.
  static std::atomic<std::uint64_t> sequence{0};
  return sequence.fetch_add(1, std::memory_order_relaxed);
}

// Wraps a plain message as an Operation workflow error; used for workspace, project,
// missing-planner and deployment failures alike.
app_ports::WorkflowError operation_error(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

// A plan is needed only when the mode is not NONE and at least one field or other subject is
// selected. For example, a mode other than NONE with both lists empty gives false, and then no
// planner runs.
bool needs_permission_plan(domain::FlsMode mode, const domain::FlsSelection& selection) {
  return mode != domain::FlsMode::NONE &&
         (!selection.fields.empty() || !selection.other_subjects.empty());
}

// Takes the planned sync by value and moves its strings out, leaving the argument moved-from. Each
// component becomes exactly one container keyed by its kind and full name.
PackagePermissionPlan package_plan(permission_sync::PlannedPermissionSync planned) {
  PackagePermissionPlan plan;
  // One container per component, so the component count is the exact size to reserve.
  plan.containers.reserve(planned.components.size());
  for (permission_sync::PreparedPermissionComponent& component : planned.components) {
    packaging::PlannedPermissionContainer container{
        .key = {component.kind, std::move(component.full_name)},
        .label = std::move(component.container_label),
        .document_text = std::move(component.document_text),
        .grants = {},
    };
    // Each pending change adds one grant of its subject and desired grant; a component with no
    // pending changes still becomes a container, with an empty grant list.
    for (permission_sync::PendingPermissionChange& change : component.pending_changes) {
      container.grants.push_back({std::move(change.subject), std::move(change.desired_grant)});
    }
    plan.containers.push_back(std::move(container));
  }
  // The rows and the workspace handle pass through unchanged. The deployer needs the workspace so
  // it can remove it after the package deployment.
  plan.rows = std::move(planned.rows);
  plan.workspace = std::move(planned.workspace);
  return plan;
}

} // namespace

PackagePermissionPlanner
make_package_permission_planner(std::filesystem::path workspace_root,
                                std::shared_ptr<const cli::CliGateway> gateway,
                                std::shared_ptr<const git::GitClient> client) {
  // The client may be null. In that case a git source is not read from its branch and instead
  // reaches org_permission_alias, which refuses it as a Validation error.
  return [workspace_root = std::move(workspace_root), gateway = std::move(gateway),
          client = std::move(client)](
             const domain::Endpoint& source, std::string_view target_org,
             const domain::FlsSelection& selection, domain::FlsMode mode,
             const std::optional<std::set<documents::PermissionComponentKey>>& containers,
             std::string_view api_version, app_ports::Probe probe)
             -> std::expected<PackagePermissionPlan, app_ports::WorkflowError> {
    // The workspace location is resolved on each call, before any source is read; its error text
    // becomes an Operation error.
    auto location = workspace_location(workspace_root);
    if (!location) {
      return std::unexpected(operation_error(location.error()));
    }
    std::string source_alias;
    std::optional<permission_sync::PermissionDocumentTexts> branch_documents;
    const auto* branch = std::get_if<domain::GitEndpoint>(&source);
    // A git source with a client has its permission documents read from the branch. Those
    // documents are preset on the request below, so the target org's alias fills the source slot.
    if (branch != nullptr && client) {
      auto documents = branch_permission_documents(*client, *branch);
      if (!documents) {
        return std::unexpected(std::move(documents.error()));
      }
      // Nothing is retrieved from a source org: the target org stands in its place.
      source_alias = std::string(target_org);
      branch_documents = std::move(*documents);
    } else {
      // Every other source, including a git source when no client was given, must be an org with a
      // non-blank alias.
      auto alias = org_permission_alias(source);
      if (!alias) {
        return std::unexpected(std::move(alias.error()));
      }
      source_alias = std::move(*alias);
    }
    retrieval::RetrieveSettings settings =
        retrieval::new_permission_retrieve_settings(*location, gateway);
    // Retrieves are made for the package's API version, replacing whatever the new settings
    // carried.
    settings.api_version = std::string(api_version);
    // The package deploys the planned documents itself, so the request needs no deployer.
    permission_sync::PermissionSyncRequest request = org_permission_sync_request(
        std::move(source_alias), std::string(target_org), gateway, std::move(settings), nullptr);
    // The request is moved into with_preset_source_documents and replaced by the value it returns;
    // this happens only for a branch source.
    if (branch_documents) {
      request = std::move(request).with_preset_source_documents(std::move(*branch_documents));
    }
    // This only plans; sync errors go through the same conversion the synchronizer port uses.
    auto planned = permission_sync::plan_fls_sync(request, selection, mode, containers, probe);
    if (!planned) {
      return std::unexpected(permission_error_to_workflow_error(planned.error()));
    }
    return package_plan(std::move(*planned));
  };
}

decltype(app_ports::AppPorts::package_deployer) make_package_deployer(
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PackagePermissionPlanner planner) {
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          gateway = std::move(gateway), planner = std::move(planner)](
             const std::vector<domain::ComparisonRow>& rows, const domain::FlsSelection& selection,
             domain::FlsMode fls_mode,
             const std::optional<std::set<documents::PermissionComponentKey>>& containers,
             domain::DeployMode mode, const std::optional<std::vector<std::string>>& tests,
             const domain::Endpoint& source, std::string_view target_org,
             std::string_view api_version, app_ports::Probe probe)
             -> std::expected<packaging::PackageDeployResult, app_ports::WorkflowError> {
    // Progress is reported before any check, so even a request that fails at once has reported the
    // deploying stage.
    reporter->report_progress(progress::ProgressStage::DeployingPackage);
    // A number is drawn even if the call fails before the project exists, so the numbers used for
    // folders may have gaps.
    const std::uint64_t sequence = next_package_sequence();
    PackagePermissionPlan plan;
    // When no plan is needed, the plan stays default-built: no containers, no rows and a null
    // workspace, so the package carries only the compared rows.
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
    // The location is resolved here as well, because the planner resolved its own copy inside its
    // lambda.
    auto location = workspace_location(workspace_root);
    if (!location) {
      return std::unexpected(operation_error(location.error()));
    }
    // The sequence number keeps this call's project folder apart from that of a concurrent call in
    // the same root.
    auto project = packaging::create_single_package_project(*location, api_version, sequence);
    if (!project) {
      return std::unexpected(operation_error(retrieval::display_workspace_error(project.error())));
    }
    // The deploy options follow the deploy mode and the optional list of tests.
    auto deploy_gateway = packaging::make_cli_deploy_gateway(
        gateway, packaging::deploy_options_for_mode(mode, tests));
    // The plan's rows are moved into the request, so the plan must not be read for rows
    // afterwards; only its workspace is used below.
    auto deployed =
        packaging::deploy_single_package(*deploy_gateway,
                                         packaging::SinglePackageRequest{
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
    // Cleanup runs whether or not the deployment succeeded, and before any deployment error is
    // returned; its own result is discarded.
    if (plan.workspace) {
      (void)retrieval::cleanup_workspace(*plan.workspace);
    }
    // A folder left behind is tried again when the project is dropped; neither
    // failure outweighs the deployment's own outcome.
    (void)project->remove();
    // Only the deployment's error text is reported, wrapped as an Operation error.
    if (!deployed) {
      return std::unexpected(operation_error(deployed.error()));
    }
    return std::move(*deployed);
  };
}

} // namespace quillmark::server::ports
