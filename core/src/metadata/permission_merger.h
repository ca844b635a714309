// Brings the access of selected subjects from a source permission set or profile into the
// target of the same identity by the transfer mode, rewriting only their permission elements.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "domain/fls_mode.h"
#include "domain/fls_selection.h"
#include "metadata/permission_models.h"
#include "metadata/permission_rendering.h"

namespace quillmark::metadata {

inline constexpr std::string_view kFlsModeTransfersNothing =
    "FLS mode does not transfer field-level security";
inline constexpr std::string_view kPermissionIdentityMismatch =
    "Source and target permission components must share one identity";

struct PermissionMergeError {
  std::string message;
  friend bool operator==(const PermissionMergeError&, const PermissionMergeError&) = default;
};

struct MergedPermissionDocument {
  std::string full_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  std::string text;
  std::map<domain::PermissionSubject, domain::PermissionGrant> grants;
};

struct PermissionMergeOutcome {
  // Absent when no processed subject needed a change.
  std::optional<MergedPermissionDocument> merged_document;
  // The grant the target ends with, for every subject merged (changed or already matching).
  std::map<domain::PermissionSubject, domain::PermissionGrant> desired_grants;
  std::set<domain::PermissionSubject> no_change_subjects;
  std::set<domain::PermissionSubject> required_field_subjects;
  // The unrecognised value text, or none for a default record type that cannot be hidden.
  std::map<domain::PermissionSubject, std::optional<std::string>> unrecognised_values;
};

// A pure function of its inputs: reads no file and changes neither document.
std::expected<PermissionMergeOutcome, PermissionMergeError>
merge_permission_document(const PermissionDocument& source, const PermissionDocument& target,
                          const domain::FlsSelection& selection, domain::FlsMode mode);

// Head, segments and tail written back event by event.
std::expected<std::string, std::string>
serialize_permission_document(const PermissionEventDocument& document);

} // namespace quillmark::metadata
