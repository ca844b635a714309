// Which references of a Permission Set or Profile document the target could not resolve: not
// listed by the target and not travelling in the same package.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/context_definition_reader.h"
#include "documents/permission_reference_readers.h"
#include "domain/comparison_row.h"

namespace quillmark::deploy_run {

using ReferenceNamesByKind = std::map<documents::PermissionReferenceKind, std::vector<std::string>>;

// What the target has, as far as the reference check asks: its objects and fields (empty when
// they were not listed) and the names it lists per component kind (a kind may be absent).
struct TargetReferenceNames {
  documents::ContextReferences objects_and_fields;
  documents::PermissionReferencesByKind listings;
};

// The names of the package's rows (changed, deployable, scope FULL) grouped by the kinds of
// reference each can satisfy.
documents::PermissionReferencesByKind
deployed_names_by_reference_kind(const std::vector<domain::ComparisonRow>& rows);

// The objects (CustomObject, CustomMetadataType, PlatformEvent) and fields the package's rows
// create or change.
documents::ContextReferences
deployed_objects_and_fields(const std::vector<domain::ComparisonRow>& rows);

bool is_reference_missing(documents::PermissionReferenceKind kind, std::string_view name,
                          const TargetReferenceNames& target,
                          const documents::PermissionReferencesByKind& deployed);

// Per kind, the document's distinct names that are missing, in byte order; kinds with none are
// absent.
ReferenceNamesByKind
missing_references_by_kind(const documents::PermissionReferencesByKind& document,
                           const TargetReferenceNames& target,
                           const documents::PermissionReferencesByKind& deployed);

} // namespace quillmark::deploy_run
