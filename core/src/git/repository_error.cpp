// Constructors of the repository failures that carry a path, a component or a list.
#include "git/repository_error.h"

#include <fmt/format.h>

#include "git/sanitize.h"
#include "platform/io_error.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

// Control characters in the subject are replaced before it joins the message; one space separates
// the two.
RepositoryError unsafe_path_with(std::string_view text, std::string_view subject) {
  return {RepositoryErrorKind::UnsafePath,
          fmt::format("{} {}", text, replace_control_characters(subject))};
}

} // namespace

// A blank detail leaves the text alone; otherwise the detail is trimmed and appended after one
// space. For example, "Not a repo." with "  fatal: x\n" gives "Not a repo. fatal: x".
std::string text_with_detail(std::string_view text, std::string_view detail) {
  const std::string_view trimmed = text::trim_white_space(detail);
  if (trimmed.empty()) {
    return std::string{text};
  }
  return fmt::format("{} {}", text, trimmed);
}

RepositoryError not_a_repository_error(std::string_view detail) {
  return {RepositoryErrorKind::NotARepository, text_with_detail(kNotARepositoryText, detail)};
}

RepositoryError git_unavailable_error(std::string_view detail) {
  return {RepositoryErrorKind::GitUnavailable, text_with_detail(kGitUnavailableText, detail)};
}

// The offending path is sanitised the same way as in the other path errors.
RepositoryError unsafe_metadata_path_error(std::string_view path) {
  return {RepositoryErrorKind::UnsafePath,
          fmt::format("{} Offending path: {}", kUnsafeMetadataPathText,
                      replace_control_characters(path))};
}

RepositoryError not_regular_file_error(std::string_view path) {
  return unsafe_path_with("The repository entry at this metadata path is not a regular file:",
                          path);
}

RepositoryError case_collision_error(std::string_view path) {
  return unsafe_path_with("The repository already contains this file under a different spelling "
                          "that this filesystem treats as the same name:",
                          path);
}

RepositoryError underivable_component_path_error(std::string_view component) {
  return unsafe_path_with("The plugin could not derive a repository path for this component:",
                          component);
}

// Carries no size or path, so the message is the same whatever the limit was.
RepositoryError file_too_large_error() {
  return {RepositoryErrorKind::FileTooLarge, "The file is too large to be read."};
}

// The error code is turned into text by io_error_kind_text rather than shown as a number.
RepositoryError project_file_read_error(int error) {
  return {RepositoryErrorKind::FileAccess,
          fmt::format("Could not read the repository's sfdx-project.json: {}",
                      platform::io_error_kind_text(error))};
}

RepositoryError unparsable_project_error(const std::vector<std::string>& refused) {
  constexpr std::string_view kText = "The repository's sfdx-project.json could not be parsed.";
  // The refused list is appended only when non-empty, its paths sanitised and joined.
  if (refused.empty()) {
    return {RepositoryErrorKind::InvalidProject, std::string{kText}};
  }
  return {RepositoryErrorKind::InvalidProject,
          fmt::format("{} Refused package directories: {}", kText, join_sanitized_paths(refused))};
}

RepositoryError no_safe_package_directory_error(const std::vector<std::string>& refused) {
  // An empty list gives the not-an-SFDX-project sentence, which is the answer
  // read_package_directories gives for a missing or unusable file.
  if (refused.empty()) {
    return {RepositoryErrorKind::InvalidProject, std::string{kNotAnSfdxProjectText}};
  }
  return {RepositoryErrorKind::InvalidProject,
          fmt::format("The source repository lists package directories, but none of them is a "
                      "safe relative path: {}",
                      join_sanitized_paths(refused))};
}

std::expected<void, RepositoryError> check_not_option(std::string_view name,
                                                      std::string_view what) {
  // Only a leading '-' is refused, reported as GitFailed with the caller's word for the name; an
  // empty name passes.
  if (name.starts_with('-')) {
    return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                           fmt::format("A {} must not begin with \"-\".", what)});
  }
  return {};
}

} // namespace quillmark::git
