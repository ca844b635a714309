// The package directories an SFDX project names in its sfdx-project.json, split into the ones
// that are safe relative paths inside the repository and the ones refused.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/repository_error.h"
#include "git/repository_files.h"

namespace quillmark::git {

struct PackageDirectories {
  // In file order, each at most once; never empty.
  std::vector<std::string> accepted;
  std::vector<std::string> refused;

  friend bool operator==(const PackageDirectories&, const PackageDirectories&) = default;
};

// Nothing accepted, at least one refused.
struct NoSafePackageDirectory {
  std::vector<std::string> refused;

  friend bool operator==(const NoSafePackageDirectory&, const NoSafePackageDirectory&) = default;
};

// Not JSON, no "packageDirectories" array, or no element with a string "path".
struct NotAnSfdxProject {
  friend bool operator==(const NotAnSfdxProject&, const NotAnSfdxProject&) = default;
};

using PackageDirectoriesParse =
    std::variant<PackageDirectories, NoSafePackageDirectory, NotAnSfdxProject>;

// sfdx-project.json comes from a branch anyone can push to: a bigger one is refused before it is
// parsed, as the other files the user hands over are.
inline constexpr std::uintmax_t kProjectFileSizeLimit = 5'242'880;
inline constexpr std::string_view kProjectFileTooLargeText =
    "The sfdx-project.json file is too large (limit 5 MB).";

// One reading of the project file for listing, comparing and deploying: the package directories,
// and the one a deployment writes new components into (the first accepted path whose entry has
// "default": true, else the first accepted path; absent when none is accepted).
struct ProjectPackageDirectories {
  PackageDirectoriesParse directories;
  std::optional<std::string> default_directory;
};
ProjectPackageDirectories parse_project_package_directories(std::string_view project_text);

PackageDirectoriesParse parse_package_directories(std::string_view project_text);

// Reads sfdx-project.json at the reference. A file that is missing, unreadable or unusable is
// `InvalidProject`; a git that could not answer is its own failure (`GitFailed`, `GitUnavailable`).
std::expected<PackageDirectories, RepositoryError>
read_package_directories(const RepositoryRef& reference);

} // namespace quillmark::git
