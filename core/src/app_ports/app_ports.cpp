// The defaults of unfilled ports.
#include "app_ports/app_ports.h"

#include "cli/secret_redaction.h"
#include "text/utf8.h"

namespace quillmark::app_ports {
namespace {

// A port that ignores its arguments and fails with the fixed sentence of `id`.
template <typename Result, typename... Arguments>
Port<Result, Arguments...> unavailable(PortId id, const Port<Result, Arguments...>& /*shape*/) {
  // The shape argument is there only so the compiler can deduce Result and Arguments from the
  // field passed in, so each call below must pass the very field it assigns. The explicit return
  // type lets the std::unexpected convert to the port's declared result. The lambda takes exactly
  // the port's argument types, so reference parameters such as Probe stay references.
  return [id](Arguments...) -> std::expected<Result, WorkflowError> {
    // The error is built again on every call from the port catalogue, so its kind and sentence
    // always match that table's entry for id.
    return std::unexpected(unavailable_port_error(id));
  };
}

} // namespace

// Starts from a default AppPorts, whose callables are all empty. Reading each field as a shape
// before it is assigned is fine, because only its type is used. A port added to AppPorts needs its
// own line here: an unassigned field stays an empty std::function, and calling that throws
// std::bad_function_call instead of returning an error.
AppPorts unfilled_app_ports() {
  AppPorts ports;
  // The PortId must name the same port as the field. A mismatched id still compiles and makes this
  // port fail with the other port's sentence and kind.
  ports.bundle_lister = unavailable(PortId::BundleLister, ports.bundle_lister);
  ports.constraint_model_lister =
      unavailable(PortId::ConstraintModelLister, ports.constraint_model_lister);
  ports.bundle_document_writer =
      unavailable(PortId::BundleDocumentWriter, ports.bundle_document_writer);
  ports.bundle_relation_reader =
      unavailable(PortId::BundleRelationReader, ports.bundle_relation_reader);
  ports.bundle_record_transferrer =
      unavailable(PortId::BundleRecordTransferrer, ports.bundle_record_transferrer);
  ports.target_fix_planner = unavailable(PortId::TargetFixPlanner, ports.target_fix_planner);
  ports.target_fix_applier = unavailable(PortId::TargetFixApplier, ports.target_fix_applier);
  ports.git_source_inspector = unavailable(PortId::GitSourceInspector, ports.git_source_inspector);
  ports.git_file_writer = unavailable(PortId::GitFileWriter, ports.git_file_writer);
  ports.git_repo_resolver = unavailable(PortId::GitRepoResolver, ports.git_repo_resolver);
  ports.git_repo_inspector = unavailable(PortId::GitRepoInspector, ports.git_repo_inspector);
  ports.git_repo_initializer = unavailable(PortId::GitRepoInitializer, ports.git_repo_initializer);
  // With an empty Arguments pack the lambda takes no parameters, matching this argument-less port.
  ports.workspace_preparer = unavailable(PortId::WorkspacePreparer, ports.workspace_preparer);
  ports.git_permission_set_files =
      unavailable(PortId::GitPermissionSetFiles, ports.git_permission_set_files);
  ports.git_target_validator = unavailable(PortId::GitTargetValidator, ports.git_target_validator);
  ports.expression_set_version_lister =
      unavailable(PortId::ExpressionSetVersionLister, ports.expression_set_version_lister);
  ports.expression_set_version_activator =
      unavailable(PortId::ExpressionSetVersionActivator, ports.expression_set_version_activator);
  ports.model_transferrer = unavailable(PortId::ModelTransferrer, ports.model_transferrer);
  ports.org_lister = unavailable(PortId::OrgLister, ports.org_lister);
  ports.object_catalog = unavailable(PortId::ObjectCatalog, ports.object_catalog);
  ports.metadata_lister = unavailable(PortId::MetadataLister, ports.metadata_lister);
  ports.type_metadata_lister = unavailable(PortId::TypeMetadataLister, ports.type_metadata_lister);
  ports.dependency_resolver = unavailable(PortId::DependencyResolver, ports.dependency_resolver);
  ports.object_retriever = unavailable(PortId::ObjectRetriever, ports.object_retriever);
  ports.local_source_reader = unavailable(PortId::LocalSourceReader, ports.local_source_reader);
  ports.field_comparer = unavailable(PortId::FieldComparer, ports.field_comparer);
  ports.organization_reader = unavailable(PortId::OrganizationReader, ports.organization_reader);
  ports.package_deployer = unavailable(PortId::PackageDeployer, ports.package_deployer);
  // Redaction must never be missing, so an unfilled sanitizer is the CLI output redaction
  // itself rather than a failure.
  ports.text_sanitizer = [](std::string_view text) { return cli::sanitize_cli_output(text); };
  // The sanitizer above is assigned directly because its std::function returns a plain string, not
  // std::expected, so it does not fit the Port shape unavailable needs. These defaults therefore
  // never produce the catalogue's TextSanitizer sentence.
  ports.object_field_lister = unavailable(PortId::ObjectFieldLister, ports.object_field_lister);
  ports.user_permission_lister =
      unavailable(PortId::UserPermissionLister, ports.user_permission_lister);
  ports.external_key_field_lister =
      unavailable(PortId::ExternalKeyFieldLister, ports.external_key_field_lister);
  ports.org_alias_creator = unavailable(PortId::OrgAliasCreator, ports.org_alias_creator);
  ports.quick_deployer = unavailable(PortId::QuickDeployer, ports.quick_deployer);
  ports.permission_synchronizer =
      unavailable(PortId::PermissionSynchronizer, ports.permission_synchronizer);
  ports.permission_container_matcher =
      unavailable(PortId::PermissionContainerMatcher, ports.permission_container_matcher);
  ports.permission_set_lister =
      unavailable(PortId::PermissionSetLister, ports.permission_set_lister);
  ports.metadata_retriever = unavailable(PortId::MetadataRetriever, ports.metadata_retriever);
  ports.tracking_retriever = unavailable(PortId::TrackingRetriever, ports.tracking_retriever);
  ports.permission_container_retriever =
      unavailable(PortId::PermissionContainerRetriever, ports.permission_container_retriever);
  ports.git_profile_files = unavailable(PortId::GitProfileFiles, ports.git_profile_files);
  ports.permission_model_comparer =
      unavailable(PortId::PermissionModelComparer, ports.permission_model_comparer);
  ports.git_branch_deployer = unavailable(PortId::GitBranchDeployer, ports.git_branch_deployer);
  ports.org_preparation_inspector =
      unavailable(PortId::OrgPreparationInspector, ports.org_preparation_inspector);
  ports.org_preparation_applier =
      unavailable(PortId::OrgPreparationApplier, ports.org_preparation_applier);
  // Each call returns a fresh set, so replacing a field in one result leaves every other AppPorts
  // value unchanged.
  return ports;
}

// Redaction runs before the cut, so a secret that runs past the limit is replaced as a whole
// rather than split at the edge. The std::string is built in the same full expression, while the
// sanitizer's temporary result is still alive.
std::string display_message(const AppPorts& ports, std::string_view text) {
  return std::string(
      text::take_scalar_values(ports.text_sanitizer(text), kDisplayMessageMaxScalarValues));
}

} // namespace quillmark::app_ports
