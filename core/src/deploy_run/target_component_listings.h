// What the target org lists of the components that permission set and profile documents refer
// to: one object field listing for every referenced object and one listing per referenced
// component kind, shared by all documents, and the documents whose listing failed.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "cli/schema_catalog.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "documents/permission_reference_readers.h"
#include "metadata_types/component_key.h"

namespace quillmark::deploy_run {

// Document → what it refers to.
using DocumentReferences =
    std::map<metadata_types::ComponentKey, documents::PermissionReferencesByKind>;

struct TargetComponentListings {
  // Absent when no document names an object-level component or when that listing failed.
  std::optional<cli::ObjectFieldListing> object_fields;
  // Only the kinds ApexClass to Flow; a kind whose listing failed has no entry.
  std::map<documents::PermissionReferenceKind, std::set<std::string>> component_names;
  // Documents that cannot be checked, with the message of the last listing that failed for
  // them; they are neither filtered nor deployed.
  std::map<metadata_types::ComponentKey, std::string> failures;

  friend bool operator==(const TargetComponentListings&, const TargetComponentListings&) = default;
};

// The objects named by one document's fields (the part before the first '.'), objects, custom
// metadata types and custom settings.
std::set<std::string>
object_names_of_fields(const documents::PermissionReferencesByKind& references);

// The Metadata API type listed for a kind, or none for the kinds the object field listing covers.
std::optional<std::string_view> listed_type_name(documents::PermissionReferenceKind kind);

// The listed kinds that some document refers to with at least one name, in kind order.
std::vector<documents::PermissionReferenceKind>
referenced_listed_kinds(const DocumentReferences& references);

// Only cancellation fails the call; any other failed listing marks the documents that needed it.
std::expected<TargetComponentListings, app_ports::WorkflowError>
list_target_object_fields(const app_ports::AppPorts& ports,
                          const comparison::ComparisonSession& session,
                          std::string_view target_alias, const DocumentReferences& references,
                          const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
