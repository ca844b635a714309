// Reading the package directories of a repository's SFDX project file.
#include "git/package_directories.h"

#include <set>

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/path_safety.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

// Paths already taken, as views into the parsed document, so that a file listing many
// directories is read in one pass rather than by searching the list for every entry. Ordered, not
// hashed: the file comes from a branch anyone may push to, and the standard hash has a fixed seed,
// so paths crafted to share one hash would turn every insertion into a walk of all the others.
class PathsSeen {
 public:
  bool first_time(std::string_view path) { return seen_.insert(path).second; }

 private:
  std::set<std::string_view> seen_;
};

} // namespace

ProjectPackageDirectories parse_project_package_directories(std::string_view project_text) {
  const auto parsed = json::parse_json(project_text);
  if (!parsed || !parsed->is_object()) {
    return {NotAnSfdxProject{}, std::nullopt};
  }
  const json::Json* directories = json::find_member(*parsed, "packageDirectories");
  if (directories == nullptr || !directories->is_array()) {
    return {NotAnSfdxProject{}, std::nullopt};
  }
  PackageDirectories result;
  PathsSeen accepted;
  PathsSeen refused;
  std::optional<std::string> marked_default;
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
    if (!metadata_types::is_safe_relative_path(path, false)) {
      if (refused.first_time(path)) {
        result.refused.emplace_back(path);
      }
      continue;
    }
    const json::Json* is_default = json::find_member(element, "default");
    if (!marked_default && is_default != nullptr && is_default->is_boolean() &&
        is_default->get<bool>()) {
      marked_default = std::string{path};
    }
    if (accepted.first_time(path)) {
      result.accepted.emplace_back(path);
    }
  }
  if (!result.accepted.empty()) {
    std::optional<std::string> chosen = marked_default ? marked_default : result.accepted.front();
    return {std::move(result), std::move(chosen)};
  }
  if (!result.refused.empty()) {
    return {NoSafePackageDirectory{std::move(result.refused)}, std::nullopt};
  }
  return {NotAnSfdxProject{}, std::nullopt};
}

PackageDirectoriesParse parse_package_directories(std::string_view project_text) {
  return parse_project_package_directories(project_text).directories;
}

std::expected<PackageDirectories, RepositoryError>
read_package_directories(const RepositoryRef& reference) {
  // A name git would take for an option is refused with its own sentence, not as a missing file.
  if (reference.branch) {
    if (auto checked = check_not_option(*reference.branch, "branch name"); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  // The size is checked before the file is read: the work tree file's status, the size git
  // announces for the blob.
  const auto text = read_repository_file(reference, "sfdx-project.json", kProjectFileSizeLimit);
  if (!text && text.error().kind == RepositoryErrorKind::FileTooLarge) {
    return std::unexpected(RepositoryError{RepositoryErrorKind::InvalidProject,
                                           std::string{kProjectFileTooLargeText}});
  }
  // A git that failed, timed out or was stopped says nothing of the file: taken as "no
  // project", a target branch would compare as holding nothing at all.
  if (!text && (text.error().kind == RepositoryErrorKind::GitFailed ||
                text.error().kind == RepositoryErrorKind::GitUnavailable)) {
    return std::unexpected(text.error());
  }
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
