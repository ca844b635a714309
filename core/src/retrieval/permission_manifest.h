// The package.xml of one side of a permission retrieve: the requested permission sets and
// profiles, and beside them the components of the subjects whose grants the caller needs.
#pragma once

#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documents/permission_models.h"
#include "domain/permission_subject.h"
#include "platform/os_error.h"

namespace quillmark::retrieval {

using PermissionSubjects = std::set<domain::PermissionSubject>;

// The manifest's file-system failure: a fixed message and the operating-system error.
struct PermissionManifestError {
  std::string message;
  platform::OsError error;
};

// Subject types first, then PermissionSet, then Profile; types and members in byte order,
// without duplicates; names and the version escaped. Never fails.
std::string render_permission_manifest(std::string_view api_version,
                                       const std::vector<documents::PermissionComponentKey>& keys,
                                       const PermissionSubjects& subjects);

// Writes the rendered manifest to `path`, creating its missing parent folders.
std::expected<std::filesystem::path, PermissionManifestError>
write_permission_manifest(std::string_view api_version, const std::filesystem::path& path,
                          const std::vector<documents::PermissionComponentKey>& keys,
                          const PermissionSubjects& subjects);

} // namespace quillmark::retrieval
