// The failure of every git repository operation: a kind that classifies it and the one sentence
// the user is shown.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::git {

enum class RepositoryErrorKind : std::uint8_t {
  NotARepository,
  InvalidProject,
  FileNotFound,
  UnsafePath,
  GitFailed,
  FileAccess,
  InitRefused,
  GitUnavailable,
  // A file past the size its reader accepts; the reader words the refusal for the user.
  FileTooLarge,
};

struct RepositoryError {
  RepositoryErrorKind kind = RepositoryErrorKind::GitFailed;
  std::string message;

  friend bool operator==(const RepositoryError&, const RepositoryError&) = default;
};

inline constexpr std::string_view kNotARepositoryText =
    "The selected path is not a git repository.";
inline constexpr std::string_view kNotAnSfdxProjectText =
    "The source repository is not an SFDX project (missing sfdx-project.json).";
inline constexpr std::string_view kFileNotInBranchText =
    "The file does not exist in the selected branch.";
inline constexpr std::string_view kUnsafeMetadataPathText =
    "The repository contains an unsafe metadata path.";
inline constexpr std::string_view kInitRefusedText =
    "This location cannot be initialized as a git repository.";
inline constexpr std::string_view kInitNotCreatedText =
    "git reported success but did not create a repository at this location.";
inline constexpr std::string_view kGitUnavailableText =
    "Git is not usable on this machine. Run 'git version' in a terminal and install or repair git "
    "until it prints a version.";

// The fixed text, then one space and the detail when the detail is not blank.
std::string text_with_detail(std::string_view text, std::string_view detail);

RepositoryError not_a_repository_error(std::string_view detail);
RepositoryError git_unavailable_error(std::string_view detail);
RepositoryError unsafe_metadata_path_error(std::string_view path);
RepositoryError not_regular_file_error(std::string_view path);
RepositoryError case_collision_error(std::string_view path);
RepositoryError underivable_component_path_error(std::string_view component);
RepositoryError file_too_large_error();
RepositoryError unparsable_project_error(const std::vector<std::string>& refused);
// sfdx-project.json is there but could not be read (`error` is the operating system's error
// number): told apart from a file that was read and could not be parsed.
RepositoryError project_file_read_error(int error);
RepositoryError no_safe_package_directory_error(const std::vector<std::string>& refused);

// Names that reach git as arguments must never be taken for options ("--output=<file>" would
// make `git show` write a file); `what` names the argument in the sentence ("branch name").
std::expected<void, RepositoryError> check_not_option(std::string_view name, std::string_view what);

} // namespace quillmark::git
