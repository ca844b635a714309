// Listing and reading the files of a repository side.
#include "git/repository_files.h"

#include <array>
#include <cerrno>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"
#include "text/utf8.h"

namespace quillmark::git {
namespace {

RepositoryError file_not_found() {
  return {RepositoryErrorKind::FileNotFound, std::string{kFileNotInBranchText}};
}

// One record of a -z listing: trailing line feeds dropped, empty records skipped.
std::vector<std::string> split_listing(std::string_view output) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= output.size()) {
    const std::size_t end = output.find('\0', start);
    std::string_view piece =
        output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!piece.empty() && piece.back() == '\n') {
      piece.remove_suffix(1);
    }
    if (!piece.empty()) {
      names.emplace_back(piece);
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return names;
}

bool is_regular_file_no_follow(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Reads a work-tree file from a descriptor walk that starts at the root and follows no link on
// the way: a committed link to a folder outside the repository cannot lead the read out of it.
std::expected<std::string, RepositoryError> read_work_tree_file(const std::filesystem::path& root,
                                                                std::string_view path) {
  platform::UniqueFd directory{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.get() < 0) {
    return std::unexpected(file_not_found());
  }
  std::string_view rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      break;
    }
    const std::string component{rest.substr(0, slash)};
    rest.remove_prefix(slash + 1);
    if (component.empty()) {
      continue;
    }
    platform::UniqueFd next{::openat(directory.get(), component.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.get() < 0) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR) {
        return std::unexpected(not_regular_file_error(path));
      }
      return std::unexpected(file_not_found());
    }
    directory = std::move(next);
  }
  const std::string last{rest};
  struct stat status {};
  if (last.empty() || ::fstatat(directory.get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(file_not_found());
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(not_regular_file_error(path));
  }
  platform::UniqueFd file{
      ::openat(directory.get(), last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.get() < 0) {
    return std::unexpected(errno == ELOOP ? not_regular_file_error(path) : file_not_found());
  }
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(not_regular_file_error(path));
  }
  std::string content;
  std::array<char, 65536> buffer{};
  while (true) {
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(file_not_found());
    }
    if (count == 0) {
      break;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
  if (!text::validate_utf8(content)) {
    return std::unexpected(file_not_found());
  }
  return content;
}

} // namespace

RepositoryRef new_repository_ref(const GitClient& client, std::string_view root,
                                 std::optional<std::string> branch) {
  return RepositoryRef{std::filesystem::path{root}, std::move(branch), &client};
}

std::expected<std::vector<std::string>, RepositoryError>
list_repository_files(const RepositoryRef& reference, std::string_view path) {
  const std::string specification = path.empty() ? std::string{"."} : std::string{path};
  std::vector<std::string> arguments;
  if (reference.branch) {
    if (auto checked = check_not_option(*reference.branch, "branch name"); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    arguments = {"ls-tree",         "-r", "--name-only", "-z", "--end-of-options",
                 *reference.branch, "--", specification};
  } else {
    arguments = {"ls-files", "--cached", "--others",   "--exclude-standard",
                 "-z",       "--",       specification};
  }
  auto output = run_git(*reference.client, reference.root, arguments);
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                           describe_git_failure(*output, {reference.root})});
  }
  std::vector<std::string> names = split_listing(output->stdout);
  if (reference.branch) {
    return names;
  }
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (std::string& name : names) {
    if (is_regular_file_no_follow(reference.root / name) && seen.insert(name).second) {
      kept.push_back(std::move(name));
    }
  }
  return kept;
}

std::expected<std::string, RepositoryError> read_repository_file(const RepositoryRef& reference,
                                                                 std::string_view path) {
  if (!reference.branch) {
    return read_work_tree_file(reference.root, path);
  }
  if (auto checked = check_not_option(*reference.branch, "branch name"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto output = run_git(*reference.client, reference.root,
                        {"show", "--end-of-options", *reference.branch + ":" + std::string{path}});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(file_not_found());
  }
  return std::move(output->stdout);
}

} // namespace quillmark::git
