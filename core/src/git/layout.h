// Where the metadata of an SFDX repository lives: its package source roots, the permission
// files, the components of one type, and copying chosen components out of a repository side.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/catalogs/listed_component.h"
#include "domain/permission_container_kind.h"
#include "domain/selection_map.h"
#include "git/package_directories.h"
#include "git/repository_error.h"
#include "git/repository_files.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::git {

// Ordered by kind (permission sets first), then by name byte-wise.
using PermissionName = std::pair<domain::PermissionContainerKind, std::string>;

// "<package directory>/main/default" for each package directory, in project order.
std::vector<std::string> package_source_roots(const PackageDirectories& directories);

// permissionsets/<name>.permissionset-meta.xml or profiles/<name>.profile-meta.xml; none for an
// empty name, a name with "/" or an unsafe path.
std::optional<std::string> permission_file_path(domain::PermissionContainerKind kind,
                                                std::string_view name);

std::expected<std::vector<PermissionName>, RepositoryError>
list_repository_permission_names(const RepositoryRef& reference,
                                 const PackageDirectories& directories);

// The documents of the requested containers, each from the first package directory that holds
// it; a container no directory holds is absent.
std::expected<std::map<PermissionName, std::string>, RepositoryError>
read_repository_permission_files(const RepositoryRef& reference,
                                 const PackageDirectories& directories,
                                 const std::vector<PermissionName>& requests);

// The components of one type present below the package directories, ordered by name.
std::expected<std::vector<cli::catalogs::ListedComponent>, RepositoryError>
list_repository_components(const RepositoryRef& reference, const PackageDirectories& directories,
                           metadata_types::MetadataType type);

// Copies the files of the selected components into `target` in main/default layout, each
// component from the first package directory that holds it; never overwrites a file.
std::expected<void, RepositoryError> export_components_from_repository(
    const RepositoryRef& reference, const PackageDirectories& directories,
    const domain::SelectionMap& selection, const std::filesystem::path& target);

} // namespace quillmark::git
