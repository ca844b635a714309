// The package directories an SFDX project names in its sfdx-project.json, split into the ones
// that are safe relative paths inside the repository and the ones refused.
#pragma once

#include <expected>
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

PackageDirectoriesParse parse_package_directories(std::string_view project_text);

// Reads sfdx-project.json at the reference; every failure is `InvalidProject`.
std::expected<PackageDirectories, RepositoryError>
read_package_directories(const RepositoryRef& reference);

} // namespace quillmark::git
