// The one place that turns the server's configuration into services.
#include "main/composition_root.h"

#include <cstdlib>

#include "app/app.h"
#include "dependency/dependency_resolver.h"
#include "endpoint_memory/endpoint_memory.h"
#include "main/ports/branch_permission_ports.h"
#include "main/ports/catalogue_ports.h"
#include "main/ports/field_catalogue_ports.h"
#include "main/ports/git_repository_ports.h"
#include "main/ports/listing_ports.h"
#include "main/ports/local_source_ports.h"
#include "main/ports/org_alias_port.h"
#include "main/ports/org_preparation_ports.h"
#include "main/ports/organization_and_text_ports.h"
#include "main/ports/package_deploy_port.h"
#include "main/ports/permission_ports.h"
#include "main/ports/quick_deploy_port.h"
#include "main/ports/retrieval_ports.h"
#include "main/ports/revenue_document_ports.h"
#include "main/ports/revenue_record_ports.h"
#include "main/ports/target_document_ports.h"
#include "process/process_runner.h"
#include "user_data/user_data_dir.h"

namespace quillmark::server {

namespace {

// The product-bundle and constraint-model documents, the models' transfer and their versions.
void fill_revenue_document_ports(app_ports::AppPorts& ports,
                                 const std::shared_ptr<progress::ProgressReporter>& reporter,
                                 const std::shared_ptr<const cli::CliGateway>& gateway) {
  // Every adapter here wraps the same gateway. Only the document writer and the model transferrer
  // also get the reporter, so only those two can report progress. compose_app_ports calls this
  // last, after its own assignments.
  ports.bundle_document_writer = ports::make_bundle_document_writer(reporter, gateway);
  ports.bundle_relation_reader = ports::make_bundle_relation_reader(gateway);
  ports.model_transferrer = ports::make_model_transferrer(reporter, gateway);
  ports.expression_set_version_lister = ports::make_expression_set_version_lister(gateway);
  ports.expression_set_version_activator = ports::make_expression_set_version_activator(gateway);
}

} // namespace

// Each adapter gets its own copy of the gateway and reporter pointers, so all ports of one session
// talk through one gateway object. The permission matcher, permission synchronizer and package
// deployer set here are org-only: compose_app_services wraps the first two and replaces the third.
app_ports::AppPorts compose_app_ports(std::shared_ptr<const cli::CliGateway> gateway,
                                      std::shared_ptr<progress::ProgressReporter> reporter,
                                      const std::filesystem::path& workspace_root) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  ports.bundle_lister = ports::make_bundle_lister(reporter, gateway);
  ports.constraint_model_lister = ports::make_constraint_model_lister(reporter, gateway);
  ports.org_lister = ports::make_org_lister(reporter, gateway);
  ports.object_catalog = ports::make_object_catalog(reporter, gateway);
  ports.metadata_lister = ports::make_metadata_lister(reporter, gateway);
  ports.type_metadata_lister = ports::make_type_metadata_lister(reporter, gateway);
  ports.dependency_resolver = dependency::make_dependency_resolver(gateway, reporter);
  ports.object_retriever = ports::make_object_retriever(workspace_root, reporter, gateway);
  ports.local_source_reader = ports::make_local_source_reader();
  ports.field_comparer = ports::make_field_comparer();
  ports.organization_reader = ports::make_organization_reader(gateway);
  // This deployer's permission planner has no git client. compose_app_services builds a second
  // deployer whose planner has one and drops this deployer, so only callers of compose_app_ports
  // alone keep it.
  ports.package_deployer =
      ports::make_package_deployer(workspace_root, reporter, gateway,
                                   ports::make_package_permission_planner(workspace_root, gateway));
  ports.text_sanitizer = ports::make_text_sanitizer();
  ports.object_field_lister = ports::make_object_field_lister(gateway);
  ports.user_permission_lister = ports::make_user_permission_lister(gateway);
  ports.external_key_field_lister = ports::make_external_key_field_lister(gateway);
  ports.quick_deployer = ports::make_quick_deployer(workspace_root, reporter, gateway);
  ports.org_alias_creator = ports::make_org_alias_creator(reporter, gateway);
  ports.permission_set_lister = ports::make_permission_set_lister(gateway);
  ports.permission_container_matcher = ports::make_permission_container_matcher(reporter, gateway);
  // The deployer factory is tied to kPermissionApiVersion, the same version the branch
  // synchronizer passes to its own factory.
  ports.permission_synchronizer = ports::make_permission_synchronizer(
      workspace_root, reporter, gateway,
      ports::cli_permission_deployer_factory(gateway, std::string(ports::kPermissionApiVersion)));
  // One preparation service backs both the inspector and the applier, so both ports act through
  // the same object.
  const auto preparation = ports::make_org_preparation_service(workspace_root, gateway, reporter);
  ports.org_preparation_inspector = ports::make_org_preparation_inspector(preparation);
  ports.org_preparation_applier = ports::make_org_preparation_applier(preparation);
  // The record port factory is made once and handed to all three record adapters below.
  const auto record_ports = ports::cli_record_port_factory(gateway);
  ports.bundle_record_transferrer = ports::make_bundle_record_transferrer(reporter, record_ports);
  ports.target_fix_planner = ports::make_target_fix_planner(reporter, record_ports);
  ports.target_fix_applier = ports::make_target_fix_applier(reporter, record_ports);
  fill_revenue_document_ports(ports, reporter, gateway);
  return ports;
}

// Only the workspace preparer and the branch deployer use workspace_root. The reporter reaches
// only the source inspector, the file writer and the branch deployer. Every adapter holds a copy
// of the one client pointer.
void fill_git_ports(app_ports::AppPorts& ports, std::shared_ptr<const git::GitClient> client,
                    std::shared_ptr<progress::ProgressReporter> reporter,
                    const std::filesystem::path& workspace_root) {
  ports.git_repo_inspector = ports::make_git_repo_inspector(client);
  ports.git_repo_resolver = ports::make_git_repo_resolver(client);
  ports.git_repo_initializer = ports::make_git_repo_initializer(client);
  ports.git_source_inspector = ports::make_git_source_inspector(reporter, client);
  ports.git_file_writer = ports::make_git_file_writer(reporter, client);
  ports.git_permission_set_files = ports::make_git_permission_container_lister(client);
  ports.git_profile_files = ports::make_git_permission_document_reader(client);
  ports.workspace_preparer = ports::make_workspace_preparer(workspace_root);
  ports.git_branch_deployer = ports::make_git_branch_deployer(workspace_root, reporter, client);
  ports.git_target_validator = ports::make_git_target_validator(client);
}

std::string locate_sf_program(const cli::EnvironmentReader& environment) {
  // The server is built for Linux; the Linux candidates are the ones that can exist here.
  return cli::locate_sf_executable(
      cli::sf_lookup_input_from_environment(environment, cli::HostPlatform::Linux));
}

// Builds the session's git client and gateway and fills the org ports through compose_app_ports.
// It then overrides the permission, package and target-document ports with versions that also
// accept a git branch, and fills the git ports last.
AppServices compose_app_services(const std::filesystem::path& workspace_root,
                                 std::shared_ptr<progress::ProgressReporter> reporter,
                                 std::shared_ptr<logging::SessionLogger> logger,
                                 std::shared_ptr<cli::CliResponseCache> response_cache,
                                 const cli::EnvironmentReader& environment) {
  auto endpoint_memory = endpoint_memory::new_file_endpoint_memory(user_data::product_data_dir());
  // The git client must be built before the gateway: it takes its own copy of logger, while the
  // gateway construction below moves logger away.
  auto git_client = std::make_shared<const git::GitClient>(git::git_with_session_logger(
      git::new_git_command(process::make_system_process_runner()), logger));
  // The gateway over the sf program is wrapped in logging first and then in the response cache, so
  // the cache wrapper is the outer one. response_cache is copied here and moved into AppServices
  // at the end, so the gateway and the returned services hold the same cache.
  auto gateway = std::make_shared<const cli::CliGateway>(cli::gateway_with_response_cache(
      cli::gateway_with_session_logger(
          cli::CliGateway(locate_sf_program(environment), process::make_system_process_runner()),
          std::move(logger)),
      response_cache));
  app_ports::AppPorts ports = compose_app_ports(gateway, reporter, workspace_root);
  // The permission transfer of a deployment into a branch reads its source through either.
  ports.permission_container_retriever =
      ports::make_permission_container_retriever(workspace_root, gateway, git_client);
  ports.permission_model_comparer = ports::make_permission_model_comparer();
  // The org-only matcher is moved into the branch wrapper's argument before the field is
  // reassigned. The wrapper can therefore fall back to it when neither side is a branch.
  ports.permission_container_matcher = ports::make_branch_permission_container_matcher(
      std::move(ports.permission_container_matcher), reporter, gateway, git_client);
  // Same pattern: the wrapper keeps the org synchronizer and calls it for a source that is not a
  // branch.
  ports.permission_synchronizer = ports::make_branch_permission_synchronizer(
      std::move(ports.permission_synchronizer), workspace_root, reporter, gateway, git_client);
  // A package deployed from a branch plans its permissions from the branch's documents.
  ports.package_deployer = ports::make_package_deployer(
      workspace_root, reporter, gateway,
      ports::make_package_permission_planner(workspace_root, gateway, git_client));
  // The deploy run reads the target's current layouts and fields from an org or a branch.
  ports.metadata_retriever = ports::make_target_document_retriever(
      workspace_root, reporter, gateway, git_client, metadata_types::MetadataType::Layout);
  // Both target retrievers come from one factory and differ only in the metadata type: Layout for
  // metadata_retriever and CustomField for tracking_retriever.
  ports.tracking_retriever = ports::make_target_document_retriever(
      workspace_root, reporter, gateway, git_client, metadata_types::MetadataType::CustomField);
  // This is called last because git_client and reporter are moved into it, and nothing after this
  // line uses them.
  fill_git_ports(ports, std::move(git_client), std::move(reporter), workspace_root);
  return AppServices{
      .app = app::new_app(std::move(ports)),
      .cli_response_cache = std::move(response_cache),
      .endpoint_memory = std::move(endpoint_memory),
  };
}

// The lambda captures its own copies of the cache pointer and the environment reader, so neither
// argument needs to outlive this call.
AppFactory make_app_factory(std::shared_ptr<cli::CliResponseCache> response_cache,
                            cli::EnvironmentReader environment) {
  return [response_cache = std::move(response_cache), environment = std::move(environment)](
             const std::filesystem::path& workspace_root,
             std::shared_ptr<progress::ProgressReporter> reporter,
             std::shared_ptr<logging::SessionLogger> logger) {
    // response_cache is passed as an lvalue so the lambda keeps its copy for the next session. The
    // per-call reporter and logger are moved, since each call gets fresh ones.
    return compose_app_services(workspace_root, std::move(reporter), std::move(logger),
                                response_cache, environment);
  };
}

// The returned reader calls getenv each time it is asked, not once here. The name is copied into a
// std::string because a string_view need not end in a null character.
cli::EnvironmentReader process_environment() {
  // Read on the main thread inside `initialize`, before any worker runs, and nothing in the
  // process changes its environment afterwards.
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  };
}

} // namespace quillmark::server
