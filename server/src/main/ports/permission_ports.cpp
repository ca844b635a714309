// Permission set listing, container matching and the synchronization port over the core
// permission services.
#include "main/ports/permission_ports.h"

#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "packaging/deploy_gateway.h"
#include "permission_sync/cli_permission_batch_deployer.h"
#include "permission_sync/fls_catalog.h"
#include "permission_sync/fls_synchronizer.h"
#include "permission_sync/permission_container_choices.h"
#include "retrieval/permission_retrieve.h"
#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;

// Wraps a workspace-location failure of the synchronizer as an Operation error.
app_ports::WorkflowError permission_operation_error(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

// An org source names no licences beyond its container listing; the target's come from the CLI.
class OrgLicenseSource final : public permission_sync::PermissionLicenseSource {
 public:
  // Holds the catalog context and target alias, which are used only to list the target's licences.
  OrgLicenseSource(cli::CatalogContext context, std::string target_alias)
      : context_{std::move(context)}, target_alias_{std::move(target_alias)} {}

  // Returns an empty licence map whatever keys are asked about, and never reads the probe.
  std::expected<permission_sync::ContainerLicenses, permission_sync::LicenseLookupFailure>
  source_container_licenses(const std::vector<documents::PermissionComponentKey>&,
                            const concurrency::CancellationProbe&) const override {
    return permission_sync::ContainerLicenses{};
  }

  std::expected<std::set<std::string>, permission_sync::LicenseLookupFailure>
  target_license_names(const concurrency::CancellationProbe& probe) const override {
    // Lists the target org's licence names through the CLI on every call; nothing is cached.
    auto names = permission_sync::list_license_names(context_, target_alias_, probe);
    if (!names) {
      // A cancelled listing becomes a failure with no message. Any other failure keeps the CLI
      // error's message, so callers can tell the two apart.
      if (names.error().is_cancelled()) {
        return std::unexpected(permission_sync::LicenseLookupFailure{std::nullopt});
      }
      return std::unexpected(permission_sync::LicenseLookupFailure{names.error().message});
    }
    return std::move(*names);
  }

 private:
  cli::CatalogContext context_;
  std::string target_alias_;
};

// Validation errors mark endpoints that cannot take part in a permission operation: repository
// sides and blank aliases.
app_ports::WorkflowError validation_error(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, text);
}

// A catalog error is wrapped as a sync error with an empty second part, so one permission
// conversion maps every failure.
app_ports::WorkflowError catalog_error_to_workflow_error(domain::PermissionCatalogError error) {
  return permission_error_to_workflow_error(
      permission_sync::FlsSyncError{std::move(error), std::nullopt});
}

app_ports::WorkflowError
transfer_error_to_workflow_error(const merging::PermissionTransferError& error) {
  // Every variant other than Message is treated as cancellation.
  const auto* failed = std::get_if<merging::PermissionTransferError::Message>(&error.value);
  if (failed == nullptr) {
    return permission_error_to_workflow_error(
        permission_sync::FlsSyncError{permission_sync::FlsSyncError::Cancelled{}, std::nullopt});
  }
  // A failure message goes through fls_message_error before the shared conversion.
  return permission_error_to_workflow_error(permission_sync::fls_message_error(failed->text));
}

std::expected<std::vector<domain::PermissionContainer>, app_ports::WorkflowError>
list_org_containers(const cli::CatalogContext& context, std::string_view alias,
                    app_ports::Probe probe) {
  // Catalog errors from the container query take the same path as those of the permission set
  // lister.
  auto containers = permission_sync::query_permission_containers(context, alias, probe);
  if (!containers) {
    return std::unexpected(catalog_error_to_workflow_error(std::move(containers.error())));
  }
  return std::move(*containers);
}

} // namespace

PermissionDeployerFactory
cli_permission_deployer_factory(std::shared_ptr<const cli::CliGateway> gateway,
                                std::string api_version) {
  // Each call to the factory builds a new deploy gateway with default CLI options and a new batch
  // deployer bound to the given location and the captured API version.
  return [gateway = std::move(gateway),
          api_version = std::move(api_version)](const retrieval::WorkspaceLocation& location)
             -> std::shared_ptr<const permission_sync::PermissionBatchDeployer> {
    return permission_sync::new_permission_batch_deployer(
        packaging::make_cli_deploy_gateway(gateway, packaging::CliDeployOptions{}), location,
        api_version);
  };
}

std::shared_ptr<const permission_sync::PermissionLicenseSource>
org_target_license_source(std::shared_ptr<const cli::CliGateway> gateway,
                          std::string target_alias) {
  // The catalog context is built once, when the source is made, and every later licence lookup
  // reuses it.
  return std::make_shared<const OrgLicenseSource>(catalog_context(std::move(gateway)),
                                                  std::move(target_alias));
}

std::expected<std::string, app_ports::WorkflowError>
org_permission_alias(const domain::Endpoint& side) {
  // Only an AuthorizedOrg is accepted; any other endpoint kind is refused before its alias is
  // looked at.
  const auto* org = std::get_if<domain::AuthorizedOrg>(&side);
  if (org == nullptr) {
    return std::unexpected(validation_error(kRepositoryPermissionsUnavailable));
  }
  // A whitespace-only alias counts as blank; a non-blank alias is returned as given, padding
  // included.
  if (text::is_blank(org->alias)) {
    return std::unexpected(validation_error(kOrgEndpointRequired));
  }
  return org->alias;
}

permission_sync::PermissionSyncRequest org_permission_sync_request(
    std::string source_alias, std::string target_alias,
    std::shared_ptr<const cli::CliGateway> gateway, retrieval::RetrieveSettings settings,
    std::shared_ptr<const permission_sync::PermissionBatchDeployer> deployer) {
  // One context serves both the licence source and the container catalog.
  const cli::CatalogContext context = catalog_context(std::move(gateway));
  permission_sync::PermissionSyncRequest request;
  // target_alias is copied into the licence source here, before it is moved into the request two
  // lines down. Swapping these lines would hand the licence source a moved-from alias.
  request.license_source = std::make_shared<OrgLicenseSource>(context, target_alias);
  request.source_alias = std::move(source_alias);
  request.target_alias = std::move(target_alias);
  request.container_catalog = permission_sync::make_permission_container_catalog(context);
  // The retrieve is built from the given settings, which carry the workspace location and API
  // version.
  request.retrieve = permission_sync::permission_retrieve_with(std::move(settings));
  // The deployer may be null, as the package planner passes it; the request then carries no batch
  // deployer.
  request.batch_deployer = std::move(deployer);
  return request;
}

decltype(app_ports::AppPorts::permission_set_lister)
make_permission_set_lister(std::shared_ptr<const cli::CliGateway> gateway) {
  // Each call builds a fresh catalog context and lists the org's permission set names; catalog
  // errors are converted like the container listing's.
  return [gateway = std::move(gateway)](std::string_view org, app_ports::Probe probe)
             -> std::expected<std::vector<std::string>, app_ports::WorkflowError> {
    auto names = permission_sync::list_permission_sets(catalog_context(gateway), org, probe);
    if (!names) {
      return std::unexpected(catalog_error_to_workflow_error(std::move(names.error())));
    }
    return std::move(*names);
  };
}

decltype(app_ports::AppPorts::permission_container_matcher)
make_permission_container_matcher(std::shared_ptr<progress::ProgressReporter> reporter,
                                  std::shared_ptr<const cli::CliGateway> gateway) {
  return [reporter = std::move(reporter), gateway = std::move(gateway)](
             const domain::Endpoint& source, const domain::Endpoint& target, app_ports::Probe probe)
             -> std::expected<std::vector<permission_sync::PermissionContainerChoice>,
                              app_ports::WorkflowError> {
    // Progress is reported before the endpoints are checked, so a refused side has still reported
    // this stage.
    reporter->report_progress(progress::ProgressStage::MatchingFlsContainers);
    // Both sides are checked before the first query, so a refused side costs no CLI run.
    auto source_alias = org_permission_alias(source);
    if (!source_alias) {
      return std::unexpected(std::move(source_alias.error()));
    }
    auto target_alias = org_permission_alias(target);
    if (!target_alias) {
      return std::unexpected(std::move(target_alias.error()));
    }
    // The source's containers are listed first, so a failing source listing skips the target
    // query.
    const cli::CatalogContext context = catalog_context(gateway);
    auto source_containers = list_org_containers(context, *source_alias, probe);
    if (!source_containers) {
      return std::unexpected(std::move(source_containers.error()));
    }
    auto target_containers = list_org_containers(context, *target_alias, probe);
    if (!target_containers) {
      return std::unexpected(std::move(target_containers.error()));
    }
    // The licence source is a local object passed by address; it lives only until this call
    // returns.
    const OrgLicenseSource licenses{context, std::move(*target_alias)};
    auto choices = permission_sync::plan_permission_transfer(*source_containers, *target_containers,
                                                             &licenses, probe);
    if (!choices) {
      // A transfer error becomes either its message or a cancellation, as
      // transfer_error_to_workflow_error decides.
      return std::unexpected(transfer_error_to_workflow_error(choices.error()));
    }
    return std::move(*choices);
  };
}

decltype(app_ports::AppPorts::permission_synchronizer) make_permission_synchronizer(
    fs::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PermissionDeployerFactory deployer_factory) {
  return
      [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
       gateway = std::move(gateway), deployer_factory = std::move(deployer_factory)](
          const domain::Endpoint& source, const domain::Endpoint& target,
          const domain::FlsSelection& selection, domain::FlsMode mode,
          const std::optional<std::set<documents::PermissionComponentKey>>& containers,
          app_ports::Probe probe)
          -> std::expected<std::vector<domain::PermissionTransferRow>, app_ports::WorkflowError> {
        // Progress is reported before the location and the endpoints are checked.
        reporter->report_progress(progress::ProgressStage::SynchronizingFls);
        auto location = workspace_location(workspace_root);
        if (!location) {
          return std::unexpected(permission_operation_error(location.error()));
        }
        // The target is checked here directly instead of through org_permission_alias, so a
        // repository target gets kOrgEndpointRequired rather than
        // kRepositoryPermissionsUnavailable.
        const auto* target_org = std::get_if<domain::AuthorizedOrg>(&target);
        if (target_org == nullptr || text::is_blank(target_org->alias)) {
          return std::unexpected(validation_error(kOrgEndpointRequired));
        }
        auto source_alias = org_permission_alias(source);
        if (!source_alias) {
          return std::unexpected(std::move(source_alias.error()));
        }
        // The deployer factory and the retrieve settings get the same location, so both work
        // inside the same workspace. The target alias is copied into the request.
        const permission_sync::PermissionSyncRequest request = org_permission_sync_request(
            std::move(*source_alias), target_org->alias, gateway,
            retrieval::new_permission_retrieve_settings(*location, gateway),
            deployer_factory(*location));
        // Unlike the package planner, which only plans, this runs the full synchronization with
        // the request's batch deployer.
        auto rows = permission_sync::execute_fls_sync(request, selection, mode, containers, probe);
        if (!rows) {
          return std::unexpected(permission_error_to_workflow_error(rows.error()));
        }
        return std::move(*rows);
      };
}

} // namespace quillmark::server::ports
