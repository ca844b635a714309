// Reading the package directories of a repository's SFDX project file.
#include "git/package_directories.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/path_safety.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

void append_once(std::vector<std::string>& list, std::string path) {
  if (std::ranges::find(list, path) == list.end()) {
    list.push_back(std::move(path));
  }
}

} // namespace

PackageDirectoriesParse parse_package_directories(std::string_view project_text) {
  const auto parsed = json::parse_json(project_text);
  if (!parsed || !parsed->is_object()) {
    return NotAnSfdxProject{};
  }
  const json::Json* directories = json::find_member(*parsed, "packageDirectories");
  if (directories == nullptr || !directories->is_array()) {
    return NotAnSfdxProject{};
  }
  PackageDirectories result;
  for (const json::Json& element : *directories) {
    if (!element.is_object()) {
      continue;
    }
    const std::optional<std::string_view> raw = json::string_member(element, "path");
    if (!raw) {
      continue;
    }
    std::string_view path = text::trim_white_space(*raw);
    while (!path.empty() && path.back() == '/') {
      path.remove_suffix(1);
    }
    if (metadata_types::is_safe_relative_path(path, false)) {
      append_once(result.accepted, std::string{path});
    } else {
      append_once(result.refused, std::string{path});
    }
  }
  if (!result.accepted.empty()) {
    return result;
  }
  if (!result.refused.empty()) {
    return NoSafePackageDirectory{std::move(result.refused)};
  }
  return NotAnSfdxProject{};
}

std::expected<PackageDirectories, RepositoryError>
read_package_directories(const RepositoryRef& reference) {
  // A name git would take for an option is refused with its own sentence, not as a missing file.
  if (reference.branch) {
    if (auto checked = check_not_option(*reference.branch, "branch name"); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  const auto text = read_repository_file(reference, "sfdx-project.json");
  if (!text) {
    return std::unexpected(no_safe_package_directory_error({}));
  }
  PackageDirectoriesParse parsed = parse_package_directories(*text);
  if (auto* directories = std::get_if<PackageDirectories>(&parsed)) {
    return std::move(*directories);
  }
  if (auto* unsafe = std::get_if<NoSafePackageDirectory>(&parsed)) {
    return std::unexpected(no_safe_package_directory_error(unsafe->refused));
  }
  return std::unexpected(no_safe_package_directory_error({}));
}

} // namespace quillmark::git
