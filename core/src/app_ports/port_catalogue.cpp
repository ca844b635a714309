// The table of the App's ports with their "not available" failures.
#include "app_ports/port_catalogue.h"

#include <array>

namespace quillmark::app_ports {
namespace {

using enum PortId;
// Short names for the two kinds the table below uses; every entry carries one of these two.
constexpr WorkflowErrorKind kValidation = WorkflowErrorKind::Validation;
constexpr WorkflowErrorKind kOperation = WorkflowErrorKind::Operation;

// Shared by both org preparation ports, so this sentence alone does not tell the user whether the
// inspection or the application was asked for.
constexpr std::string_view kOrgPreparationUnavailable =
    "Preparing the orgs is not available in this configuration.";
// Shared by the expression set version lister and activator, which are the only entries whose
// failure kind is kOperation.
constexpr std::string_view kRevenueCloudRecordsUnavailable =
    "Revenue Cloud records are not available in this configuration.";

// A port that is not filled is a part of the configuration the request cannot use, so it
// fails as a validation failure whose sentence the user sees as it is, except the two
// Revenue Cloud record ports, whose failures are reported like a failed step.
constexpr std::array<PortDescription, kPortCount> kPorts = {{
    {BundleLister, "bundle_lister", kValidation,
     "Listing product bundles is not available in this configuration."},
    {ConstraintModelLister, "constraint_model_lister", kValidation,
     "Listing constraint models is not available in this configuration."},
    {BundleDocumentWriter, "bundle_document_writer", kValidation,
     "Comparing product bundles and constraint models is not available in this configuration."},
    {BundleRecordTransferrer, "bundle_record_transferrer", kValidation,
     "Transferring product bundle records is not available in this configuration."},
    {BundleRelationReader, "bundle_relation_reader", kValidation,
     "Finding the constraint models of product bundles is not available in this configuration."},
    {ModelTransferrer, "model_transferrer", kValidation,
     "Transferring constraint models is not available in this configuration."},
    {TargetFixPlanner, "target_fix_planner", kValidation,
     "Checking the target's health is not available in this configuration."},
    {TargetFixApplier, "target_fix_applier", kValidation,
     "Fixing the target's health is not available in this configuration."},
    {GitSourceInspector, "git_source_inspector", kValidation,
     "Listing the components of a git repository is not available in this configuration."},
    {GitFileWriter, "git_file_writer", kValidation,
     "Copying components from a git repository is not available in this configuration."},
    {WorkspacePreparer, "workspace_preparer", kValidation,
     "Preparing a comparison workspace is not available in this configuration."},
    {GitBranchDeployer, "git_branch_deployer", kValidation,
     "Deploying into a git branch is not available in this configuration."},
    {GitRepoInspector, "git_repo_inspector", kValidation,
     "Inspecting a git repository is not available in this configuration."},
    {GitRepoResolver, "git_repo_resolver", kValidation,
     "Checking a git repository is not available in this configuration."},
    {GitRepoInitializer, "git_repo_initializer", kValidation,
     "Initialising a git repository is not available in this configuration."},
    {GitPermissionSetFiles, "git_permission_set_files", kValidation,
     "Listing the permission files of a git repository is not available in this "
     "configuration."},
    {GitProfileFiles, "git_profile_files", kValidation,
     "Reading the permission files of a git repository is not available in this "
     "configuration."},
    {PermissionModelComparer, "permission_model_comparer", kValidation,
     "Merging permissions is not available in this configuration."},
    {PermissionContainerRetriever, "permission_container_retriever", kValidation,
     "Retrieving permission sets and profiles is not available in this configuration."},
    {GitTargetValidator, "git_target_validator", kValidation,
     "Deploying into a git repository is not available in this configuration."},
    {OrgPreparationInspector, "org_preparation_inspector", kValidation, kOrgPreparationUnavailable},
    {OrgPreparationApplier, "org_preparation_applier", kValidation, kOrgPreparationUnavailable},
    {ExpressionSetVersionLister, "expression_set_version_lister", kOperation,
     kRevenueCloudRecordsUnavailable},
    {ExpressionSetVersionActivator, "expression_set_version_activator", kOperation,
     kRevenueCloudRecordsUnavailable},
    {OrgLister, "org_lister", kValidation,
     "Listing Salesforce orgs is not available in this configuration."},
    {ObjectCatalog, "object_catalog", kValidation,
     "Listing objects is not available in this configuration."},
    {MetadataLister, "metadata_lister", kValidation,
     "Listing metadata components is not available in this configuration."},
    {TypeMetadataLister, "type_metadata_lister", kValidation,
     "Listing Apex tests is not available in this configuration."},
    {DependencyResolver, "dependency_resolver", kValidation,
     "Dependency discovery is not available in this configuration."},
    {ObjectRetriever, "object_retriever", kValidation,
     "Retrieving metadata is not available in this configuration."},
    {LocalSourceReader, "local_source_reader", kValidation,
     "Reading retrieved metadata is not available in this configuration."},
    {FieldComparer, "field_comparer", kValidation,
     "Comparing metadata is not available in this configuration."},
    {PackageDeployer, "package_deployer", kValidation,
     "Deploying is not available in this configuration."},
    {OrganizationReader, "organization_reader", kValidation,
     "Reading the org's edition is not available in this configuration."},
    {PermissionSynchronizer, "permission_synchronizer", kValidation,
     "Transferring field-level security is not available in this configuration."},
    {PermissionContainerMatcher, "permission_container_matcher", kValidation,
     "Matching permission sets and profiles is not available in this configuration."},
    {TextSanitizer, "text_sanitizer", kValidation,
     "Redacting secrets is not available in this configuration."},
    {ObjectFieldLister, "object_field_lister", kValidation,
     "Listing object fields is not available in this configuration."},
    {UserPermissionLister, "user_permission_lister", kValidation,
     "Listing user permissions is not available in this configuration."},
    {ExternalKeyFieldLister, "external_key_field_lister", kValidation,
     "Listing external key fields is not available in this configuration."},
    {MetadataRetriever, "metadata_retriever", kValidation,
     "Retrieving metadata for a deployment is not available in this configuration."},
    {TrackingRetriever, "tracking_retriever", kValidation,
     "Field history tracking is not available in this configuration."},
    {QuickDeployer, "quick_deployer", kValidation,
     "Quick Deploy is not available in this configuration."},
    {OrgAliasCreator, "org_alias_creator", kValidation,
     "Creating an org alias is not available in this configuration."},
    {PermissionSetLister, "permission_set_lister", kValidation,
     "Listing permission sets is not available in this configuration."},
}};

// Walks the table at compile time and returns false at the first entry whose id, taken as a
// number, differs from its index; for instance, the entry at index 3 must carry the PortId whose
// value is 3. Table order therefore follows the PortId values, not the order of the fields in
// AppPorts, which differs, for example, for BundleRecordTransferrer and BundleRelationReader.
constexpr bool table_follows_ids() {
  for (std::size_t i = 0; i < kPorts.size(); ++i) {
    if (static_cast<std::size_t>(kPorts[i].id) != i) {
      return false;
    }
  }
  return true;
}
// A reordered or misnumbered entry becomes a build error here. That check is what lets
// describe_port index the table directly by id instead of searching it.
static_assert(table_follows_ids(), "the port table is indexed by PortId");

} // namespace

// Exposes the whole table as a fixed-size, read-only view in PortId order. The array has static
// storage, so the span stays valid for the life of the program.
std::span<const PortDescription, kPortCount> port_catalogue() {
  return kPorts;
}

// std::array::at checks the index, so an id cast from a number of kPortCount or more throws
// std::out_of_range rather than reading past the table. The returned reference points into the
// static table.
const PortDescription& describe_port(PortId id) {
  return kPorts.at(static_cast<std::size_t>(id));
}

// Takes both the failure kind and the sentence from the port's entry. For example,
// ExpressionSetVersionLister fails as an Operation error with the Revenue Cloud sentence, while
// BundleLister fails as a Validation error with its own listing sentence.
WorkflowError unavailable_port_error(PortId id) {
  const PortDescription& port = describe_port(id);
  return new_workflow_error(port.unavailable_kind, port.unavailable_text);
}

} // namespace quillmark::app_ports
