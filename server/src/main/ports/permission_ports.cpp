// Permission set listing, container matching and the synchronization port over the core
// permission services.
#include "main/ports/permission_ports.h"

#include "deployment/cli_permission_batch_deployer.h"
#include "deployment/deploy_gateway.h"
#include "deployment/fls_catalog.h"
#include "deployment/fls_synchronizer.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "metadata/permission_container_choices.h"
#include "metadata/permission_retrieve.h"
#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;

app::WorkflowError permission_operation_error(std::string_view text) {
  return app::new_workflow_error(app::WorkflowErrorKind::Operation, text);
}

// An org source names no licences beyond its container listing; the target's come from the CLI.
class OrgLicenseSource final : public metadata::PermissionLicenseSource {
 public:
  OrgLicenseSource(cli::CatalogContext context, std::string target_alias)
      : context_{std::move(context)}, target_alias_{std::move(target_alias)} {}

  std::expected<metadata::ContainerLicenses, metadata::LicenseLookupFailure>
  source_container_licenses(const std::vector<metadata::PermissionComponentKey>&,
                            const concurrency::CancellationProbe&) const override {
    return metadata::ContainerLicenses{};
  }

  std::expected<std::set<std::string>, metadata::LicenseLookupFailure>
  target_license_names(const concurrency::CancellationProbe& probe) const override {
    auto names = deployment::list_license_names(context_, target_alias_, probe);
    if (!names) {
      if (names.error().is_cancelled()) {
        return std::unexpected(metadata::LicenseLookupFailure{std::nullopt});
      }
      return std::unexpected(metadata::LicenseLookupFailure{names.error().message});
    }
    return std::move(*names);
  }

 private:
  cli::CatalogContext context_;
  std::string target_alias_;
};

app::WorkflowError validation_error(std::string_view text) {
  return app::new_workflow_error(app::WorkflowErrorKind::Validation, text);
}

app::WorkflowError catalog_error_to_workflow_error(deployment::PermissionCatalogError error) {
  return permission_error_to_workflow_error(
      deployment::FlsSyncError{std::move(error), std::nullopt});
}

app::WorkflowError
transfer_error_to_workflow_error(const metadata::PermissionTransferError& error) {
  const auto* failed = std::get_if<metadata::PermissionTransferError::Message>(&error.value);
  if (failed == nullptr) {
    return permission_error_to_workflow_error(
        deployment::FlsSyncError{deployment::FlsSyncError::Cancelled{}, std::nullopt});
  }
  return permission_error_to_workflow_error(deployment::fls_message_error(failed->text));
}

std::expected<std::vector<deployment::PermissionContainer>, app::WorkflowError>
list_org_containers(const cli::CatalogContext& context, std::string_view alias, app::Probe probe) {
  auto containers = deployment::query_permission_containers(context, alias, probe);
  if (!containers) {
    return std::unexpected(catalog_error_to_workflow_error(std::move(containers.error())));
  }
  return std::move(*containers);
}

} // namespace

PermissionDeployerFactory
cli_permission_deployer_factory(std::shared_ptr<const cli::CliGateway> gateway,
                                std::string api_version) {
  return [gateway = std::move(gateway),
          api_version = std::move(api_version)](const metadata::WorkspaceLocation& location)
             -> std::shared_ptr<const deployment::PermissionBatchDeployer> {
    return deployment::new_permission_batch_deployer(
        deployment::make_cli_deploy_gateway(gateway, deployment::CliDeployOptions{}), location,
        api_version);
  };
}

std::expected<std::string, app::WorkflowError> org_permission_alias(const domain::Endpoint& side) {
  const auto* org = std::get_if<domain::AuthorizedOrg>(&side);
  if (org == nullptr) {
    return std::unexpected(validation_error(kRepositoryPermissionsUnavailable));
  }
  if (text::is_blank(org->alias)) {
    return std::unexpected(validation_error(kOrgEndpointRequired));
  }
  return org->alias;
}

deployment::PermissionSyncRequest
org_permission_sync_request(std::string source_alias, std::string target_alias,
                            std::shared_ptr<const cli::CliGateway> gateway,
                            metadata::RetrieveSettings settings,
                            std::shared_ptr<const deployment::PermissionBatchDeployer> deployer) {
  const cli::CatalogContext context = catalog_context(std::move(gateway));
  deployment::PermissionSyncRequest request;
  request.license_source = std::make_shared<OrgLicenseSource>(context, target_alias);
  request.source_alias = std::move(source_alias);
  request.target_alias = std::move(target_alias);
  request.container_catalog = deployment::make_permission_container_catalog(context);
  request.retrieve = deployment::permission_retrieve_with(std::move(settings));
  request.batch_deployer = std::move(deployer);
  return request;
}

decltype(app::AppPorts::permission_set_lister)
make_permission_set_lister(std::shared_ptr<const cli::CliGateway> gateway) {
  return [gateway = std::move(gateway)](
             std::string_view org,
             app::Probe probe) -> std::expected<std::vector<std::string>, app::WorkflowError> {
    auto names = deployment::list_permission_sets(catalog_context(gateway), org, probe);
    if (!names) {
      return std::unexpected(catalog_error_to_workflow_error(std::move(names.error())));
    }
    return std::move(*names);
  };
}

decltype(app::AppPorts::permission_container_matcher)
make_permission_container_matcher(std::shared_ptr<progress::ProgressReporter> reporter,
                                  std::shared_ptr<const cli::CliGateway> gateway) {
  return
      [reporter = std::move(reporter), gateway = std::move(gateway)](
          const domain::Endpoint& source, const domain::Endpoint& target, app::Probe probe)
          -> std::expected<std::vector<metadata::PermissionContainerChoice>, app::WorkflowError> {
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
        const cli::CatalogContext context = catalog_context(gateway);
        auto source_containers = list_org_containers(context, *source_alias, probe);
        if (!source_containers) {
          return std::unexpected(std::move(source_containers.error()));
        }
        auto target_containers = list_org_containers(context, *target_alias, probe);
        if (!target_containers) {
          return std::unexpected(std::move(target_containers.error()));
        }
        const OrgLicenseSource licenses{context, std::move(*target_alias)};
        auto choices = metadata::plan_permission_transfer(*source_containers, *target_containers,
                                                          &licenses, probe);
        if (!choices) {
          return std::unexpected(transfer_error_to_workflow_error(choices.error()));
        }
        return std::move(*choices);
      };
}

decltype(app::AppPorts::permission_synchronizer) make_permission_synchronizer(
    fs::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, PermissionDeployerFactory deployer_factory) {
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          gateway = std::move(gateway), deployer_factory = std::move(deployer_factory)](
             const domain::Endpoint& source, const domain::Endpoint& target,
             const domain::FlsSelection& selection, domain::FlsMode mode,
             const std::optional<std::set<metadata::PermissionComponentKey>>& containers,
             app::Probe probe)
             -> std::expected<std::vector<metadata::PermissionTransferRow>, app::WorkflowError> {
    reporter->report_progress(progress::ProgressStage::SynchronizingFls);
    auto location = workspace_location(workspace_root);
    if (!location) {
      return std::unexpected(permission_operation_error(location.error()));
    }
    const auto* target_org = std::get_if<domain::AuthorizedOrg>(&target);
    if (target_org == nullptr || text::is_blank(target_org->alias)) {
      return std::unexpected(validation_error(kOrgEndpointRequired));
    }
    auto source_alias = org_permission_alias(source);
    if (!source_alias) {
      return std::unexpected(std::move(source_alias.error()));
    }
    const deployment::PermissionSyncRequest request =
        org_permission_sync_request(std::move(*source_alias), target_org->alias, gateway,
                                    metadata::new_permission_retrieve_settings(*location, gateway),
                                    deployer_factory(*location));
    auto rows = deployment::execute_fls_sync(request, selection, mode, containers, probe);
    if (!rows) {
      return std::unexpected(permission_error_to_workflow_error(rows.error()));
    }
    return std::move(*rows);
  };
}

} // namespace quillmark::server::ports
