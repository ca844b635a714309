// Whether the permission files a CLI retrieve wrote into a project may be trusted, and which
// file belongs to which requested component: the project root must be the one recorded before
// the command ran, no folder or file may be a link, and each component must end with exactly
// one regular, non-empty file named as requested, byte for byte.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "documents/permission_models.h"
#include "domain/file_identity.h"
#include "platform/os_error.h"
#include "retrieval/retrieve_error.h"

namespace quillmark::retrieval {

using PermissionKeys = std::set<documents::PermissionComponentKey>;
using PermissionFiles = std::map<documents::PermissionComponentKey, std::filesystem::path>;

// Recorded once per side before its CLI command runs.
struct ProjectRootIdentity {
  std::filesystem::path path;
  domain::FileIdentity identity;
};

// The full paths of a folder's entries in the order the platform gives them, or the first
// operating-system error (what was collected is dropped). Stateless, so the two sides of a
// retrieve may share it.
using DirectoryLister =
    std::function<std::expected<std::vector<std::filesystem::path>, platform::OsError>(
        const std::filesystem::path&)>;

std::expected<std::vector<std::filesystem::path>, platform::OsError>
list_directory_paths(const std::filesystem::path& directory);
std::expected<std::vector<std::filesystem::path>, platform::OsError>
call_once_list_directory(const DirectoryLister& lister, const std::filesystem::path& directory);
std::shared_ptr<const DirectoryLister> new_directory_lister();

// Messages name the first key of `keys`, which must not be empty.
std::expected<ProjectRootIdentity, MetadataRetrieveError>
capture_project_root_identity(std::string_view alias, const std::filesystem::path& project_root,
                              const PermissionKeys& keys);

std::expected<void, MetadataRetrieveError>
recheck_project_root_identity(const ProjectRootIdentity& root, std::string_view alias,
                              const documents::PermissionComponentKey& named);

// Exactly one accepted file per key, or the first failing check. Changes nothing on disk.
std::expected<PermissionFiles, MetadataRetrieveError> validate_retrieved_permission_files(
    std::string_view alias, const std::filesystem::path& project_root, const PermissionKeys& keys,
    const ProjectRootIdentity& root, const DirectoryLister& lister);

} // namespace quillmark::retrieval
