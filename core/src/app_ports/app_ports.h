// The injected services of the App: one boxed callable per port, each failing with its fixed
// "not available" sentence until the composition root fills it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/git_repo_status.h"
#include "app_ports/model_transfer_records.h"
#include "app_ports/port_catalogue.h"
#include "app_ports/revenue_cloud_documents.h"
#include "app_ports/workflow_error.h"
#include "bundle_transfer/bundle_record_transfer.h"
#include "bundle_transfer/target_fix.h"
#include "bundle_transfer/target_health_check.h"
#include "cli/catalogs/listed_component.h"
#include "cli/catalogs/organization_kind.h"
#include "cli/org_login.h"
#include "cli/schema_catalog.h"
#include "concurrency/cancellation_probe.h"
#include "documents/permission_models.h"
#include "domain/authorized_org.h"
#include "domain/comparison_row.h"
#include "domain/component_snapshot.h"
#include "domain/dependency_discovery.h"
#include "domain/deploy_mode.h"
#include "domain/endpoint.h"
#include "domain/fls_mode.h"
#include "domain/fls_selection.h"
#include "domain/permission_container_kind.h"
#include "domain/permission_transfer_row.h"
#include "domain/selection_map.h"
#include "merging/user_permission_filter.h"
#include "metadata_types/metadata_type.h"
#include "metadata_types/type_descriptor.h"
#include "org_preparation/preparation_plan.h"
#include "packaging/quick_deploy.h"
#include "packaging/single_package.h"
#include "permission_sync/permission_container_choices.h"
#include "retrieval/workspace.h"

namespace quillmark::app_ports {

// Every port is called from several threads at once; the state it captures is read-only or
// guarded by the service's own locks.
template <typename Result, typename... Arguments>
using Port = std::function<std::expected<Result, WorkflowError>(Arguments...)>;

using Probe = const concurrency::CancellationProbe&;
using ListedComponents = std::vector<cli::catalogs::ListedComponent>;

// One ExpressionSetVersion record of an expression set definition.
struct ExpressionSetVersionRecord {
  std::string id;
  std::string api_name;
  bool is_active = false;

  friend bool operator==(const ExpressionSetVersionRecord&,
                         const ExpressionSetVersionRecord&) = default;
};

enum class ComparisonSide : std::uint8_t { Source, Target };

// One permission set or profile document, as a side holds it or as it is to be written.
struct PermissionContainerDocument {
  documents::PermissionComponentKey key;
  std::string text;

  friend bool operator==(const PermissionContainerDocument&,
                         const PermissionContainerDocument&) = default;
};

// What a deployment into a git branch answers: the commit it made and one outcome per row.
struct GitBranchDeployment {
  std::string commit_reference;
  std::vector<packaging::DeployOutcomeRow> outcome_rows;
};

// One org side retrieved into a workspace: the workspace used (shared with the caller) and the
// selection's object names that the org's object catalogue does not hold.
struct RetrievedSide {
  std::shared_ptr<retrieval::Workspace> workspace;
  std::set<std::string> missing_objects;
};

// "Org" arguments are the CLI target: the username of a resolved org, else the chosen alias.
// The ports whose records belong to services still to come join this record with them.
struct AppPorts {
  Port<ListedComponents, std::string_view, Probe> bundle_lister;
  Port<ListedComponents, std::string_view, Probe> constraint_model_lister;
  Port<RevenueCloudDocumentsResult, const BundleDocumentRequest&, Probe> bundle_document_writer;
  // Org, bundle names: the names of the constraint models that tag those bundles.
  Port<std::set<std::string>, std::string_view, const std::set<std::string>&, Probe>
      bundle_relation_reader;
  // The records of the requested bundles written into the target: one row per bundle.
  Port<bundle_transfer::BundleTransferReport, const bundle_transfer::BundleTransferRequest&, Probe>
      bundle_record_transferrer;
  // The same request rehearsed against the target without writing: what would block it.
  Port<bundle_transfer::TargetFixPlan, const bundle_transfer::BundleTransferRequest&, Probe>
      target_fix_planner;
  // Deletes the target copies the user chose to fix; per record, what the target answered.
  Port<bundle_transfer::TargetFixResult, const bundle_transfer::TargetFixRequest&, Probe>
      target_fix_applier;
  Port<ListedComponents, const domain::GitEndpoint&, metadata_types::MetadataType, Probe>
      git_source_inspector;
  // Copies the selected components of a git side into a workspace project folder.
  Port<void, const domain::GitEndpoint&, const domain::SelectionMap&, const std::filesystem::path&,
       ComparisonSide, Probe>
      git_file_writer;
  Port<bool, const std::filesystem::path&> git_repo_resolver;
  // Folder: its branches, current branch and whether it holds an SFDX project.
  Port<GitRepoStatus, const std::filesystem::path&> git_repo_inspector;
  // Folder: a new repository there, then its inspection.
  Port<GitRepoStatus, const std::filesystem::path&> git_repo_initializer;
  // A new empty workspace, for a comparison of two repository sides.
  Port<std::shared_ptr<retrieval::Workspace>> workspace_preparer;
  Port<std::map<domain::PermissionContainerKind, std::set<std::string>>, const domain::GitEndpoint&>
      git_permission_set_files;
  Port<void, const domain::GitEndpoint&> git_target_validator;
  // Org, definition API name.
  Port<std::vector<ExpressionSetVersionRecord>, std::string_view, std::string_view, Probe>
      expression_set_version_lister;
  // Org, API version, version record id, the active flag.
  Port<void, std::string_view, std::string_view, std::string_view, bool, Probe>
      expression_set_version_activator;
  // The deployed constraint models' tags, model texts and active versions, one entry per model.
  Port<std::vector<ModelTransferReportEntry>, const ModelTransferRequest&, Probe> model_transferrer;
  Port<std::vector<domain::AuthorizedOrg>, Probe> org_lister;
  // Username, alias (shown in progress).
  Port<ListedComponents, std::string_view, std::string_view, Probe> object_catalog;
  // Org, Metadata API type name.
  Port<ListedComponents, std::string_view, std::string_view, Probe> metadata_lister;
  Port<ListedComponents, std::string_view, metadata_types::MetadataType, Probe>
      type_metadata_lister;
  // Source org, the components read in one expansion iteration: what the Tooling API says they
  // depend on. Fails only when cancelled.
  Port<domain::DependencyDiscovery, std::string_view,
       const std::vector<metadata_types::ComponentKey>&, Probe>
      dependency_resolver;
  // Source org, target org, selection, the object names of the org's catalogue, the components
  // already in the workspace's source project, the workspace to retrieve into (null: a new
  // one), the target-side flag, the API version.
  Port<RetrievedSide, std::string_view, std::string_view, const domain::SelectionMap&,
       const std::set<std::string>&, const domain::SelectionMap&,
       std::shared_ptr<retrieval::Workspace>, bool, std::string_view, Probe>
      object_retriever;
  // Every component of one type in a source-format metadata folder (a retrieved project's
  // force-app/main/default or a repository's package folder).
  Port<std::vector<domain::ComponentSnapshot>, metadata_types::MetadataType,
       const std::filesystem::path&>
      local_source_reader;
  // Descriptor, source snapshots (given up to the rows), target snapshots, the object names the
  // target lacks (empty unless the type has a parent type).
  Port<std::vector<domain::ComparisonRow>, const metadata_types::TypeDescriptor&,
       std::vector<domain::ComponentSnapshot>, const std::vector<domain::ComponentSnapshot>&,
       const std::set<std::string>&>
      field_comparer;
  Port<cli::catalogs::OrganizationKind, std::string_view, Probe> organization_reader;
  // Rows, the subjects whose access travels with them, the transfer mode, the chosen
  // containers (none: all), the deploy mode, the Apex tests (none: no test level), the source
  // side, the target org, the API version.
  Port<packaging::PackageDeployResult, const std::vector<domain::ComparisonRow>&,
       const domain::FlsSelection&, domain::FlsMode,
       const std::optional<std::set<documents::PermissionComponentKey>>&, domain::DeployMode,
       const std::optional<std::vector<std::string>>&, const domain::Endpoint&, std::string_view,
       std::string_view, Probe>
      package_deployer;
  // Never fails: a failure could only leave a secret unredacted.
  std::function<std::string(std::string_view)> text_sanitizer;
  Port<cli::ObjectFieldListing, std::string_view, const std::set<std::string>&, Probe>
      object_field_lister;
  // Org: the user permissions its PermissionSet object knows.
  Port<merging::OrgUserPermissions, std::string_view, Probe> user_permission_lister;
  Port<cli::ExternalKeyFieldListing, std::string_view, const std::set<std::string>&, Probe>
      external_key_field_lister;
  // New alias, instance URL, the orgs already known: the org signed in to by browser.
  Port<cli::OrgLoginResult, std::string_view, std::string_view,
       const std::vector<domain::AuthorizedOrg>&, Probe>
      org_alias_creator;
  // Validated deployment job id, target org.
  Port<packaging::QuickDeployOutcome, std::string_view, std::string_view, Probe> quick_deployer;
  // Source, target, the subjects, the transfer mode and the chosen containers (none: every
  // container): one row per container and subject of a transfer deployed on its own.
  Port<std::vector<domain::PermissionTransferRow>, const domain::Endpoint&, const domain::Endpoint&,
       const domain::FlsSelection&, domain::FlsMode,
       const std::optional<std::set<documents::PermissionComponentKey>>&, Probe>
      permission_synchronizer;
  // Source side, target side: the target's containers that can receive the source's access.
  Port<std::vector<permission_sync::PermissionContainerChoice>, const domain::Endpoint&,
       const domain::Endpoint&, Probe>
      permission_container_matcher;
  // Org: the names of its permission sets, namespaced ones with their prefix.
  Port<std::vector<std::string>, std::string_view, Probe> permission_set_lister;
  // Target side, layout names, API version: the target's document of each layout it has.
  Port<std::map<std::string, std::string>, const domain::Endpoint&, const std::set<std::string>&,
       std::string_view, Probe>
      metadata_retriever;
  // Target side, custom field names (object.field), API version: the target's field documents.
  Port<std::map<std::string, std::string>, const domain::Endpoint&, const std::set<std::string>&,
       std::string_view, Probe>
      tracking_retriever;
  // Source side, the chosen containers, the subjects: the source's documents of them.
  Port<std::vector<PermissionContainerDocument>, const domain::Endpoint&,
       const std::set<documents::PermissionComponentKey>&, const domain::FlsSelection&, Probe>
      permission_container_retriever;
  // Target branch, containers: the documents the branch holds of them.
  Port<std::vector<PermissionContainerDocument>, const domain::GitEndpoint&,
       const std::set<documents::PermissionComponentKey>&, Probe>
      git_profile_files;
  // Source documents, target documents, the subjects, the transfer mode: the documents to write.
  Port<std::vector<PermissionContainerDocument>, const std::vector<PermissionContainerDocument>&,
       const std::vector<PermissionContainerDocument>&, const domain::FlsSelection&,
       domain::FlsMode>
      permission_model_comparer;
  // Target branch, rows, permission documents, the source side's label.
  Port<GitBranchDeployment, const domain::GitEndpoint&, const std::vector<domain::ComparisonRow>&,
       const std::vector<PermissionContainerDocument>&, std::string_view, Probe>
      git_branch_deployer;
  // Source alias, target alias: the plan of preparing both orgs, read only.
  Port<org_preparation::PreparationPlan, std::string_view, std::string_view, Probe>
      org_preparation_inspector;
  // Source alias, target alias: the plan carried out, with its outcomes.
  Port<org_preparation::PreparationPlan, std::string_view, std::string_view, Probe>
      org_preparation_applier;
};

// Every port fails at once with its fixed sentence, except the text sanitizer, which redacts
// as the CLI output redaction does.
AppPorts unfilled_app_ports();

// A text from outside, redacted and cut to what the screens and result rows show.
inline constexpr std::size_t kDisplayMessageMaxScalarValues = 65'536;
std::string display_message(const AppPorts& ports, std::string_view text);

} // namespace quillmark::app_ports
