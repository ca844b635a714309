// The names of the App's ports and the fixed failure each gives while no service fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app_ports/workflow_error.h"

namespace quillmark::app_ports {

// In the order of the App record.
enum class PortId : std::uint8_t {
  BundleLister,
  ConstraintModelLister,
  BundleDocumentWriter,
  BundleRecordTransferrer,
  BundleRelationReader,
  ModelTransferrer,
  TargetFixPlanner,
  TargetFixApplier,
  GitSourceInspector,
  GitFileWriter,
  WorkspacePreparer,
  GitBranchDeployer,
  GitRepoInspector,
  GitRepoResolver,
  GitRepoInitializer,
  GitPermissionSetFiles,
  GitProfileFiles,
  PermissionModelComparer,
  PermissionContainerRetriever,
  GitTargetValidator,
  OrgPreparationInspector,
  OrgPreparationApplier,
  ExpressionSetVersionLister,
  ExpressionSetVersionActivator,
  OrgLister,
  ObjectCatalog,
  MetadataLister,
  TypeMetadataLister,
  DependencyResolver,
  ObjectRetriever,
  LocalSourceReader,
  FieldComparer,
  PackageDeployer,
  OrganizationReader,
  PermissionSynchronizer,
  PermissionContainerMatcher,
  TextSanitizer,
  ObjectFieldLister,
  UserPermissionLister,
  ExternalKeyFieldLister,
  MetadataRetriever,
  TrackingRetriever,
  QuickDeployer,
  OrgAliasCreator,
  PermissionSetLister,
};

inline constexpr std::size_t kPortCount = 45;

struct PortDescription {
  PortId id;
  std::string_view name;
  // What a call of the port fails with while the configuration leaves it unfilled.
  WorkflowErrorKind unavailable_kind;
  std::string_view unavailable_text;
};

std::span<const PortDescription, kPortCount> port_catalogue();

const PortDescription& describe_port(PortId id);

// The failure of a call to a port that no service fills.
WorkflowError unavailable_port_error(PortId id);

} // namespace quillmark::app_ports
