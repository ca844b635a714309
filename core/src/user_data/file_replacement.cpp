// Atomic replacement of a user-named file, through the links that name it.
#include "user_data/file_replacement.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "user_data/atomic_file_write.h"

namespace quillmark::user_data {
namespace {

// The kernel's own limit on links followed in one path look-up.
constexpr int kMaxLinks = 40;

} // namespace

std::expected<std::filesystem::path, platform::OsError>
resolve_final_link(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat status {};
    // A missing file is written new; any other failure shows when the write is tried.
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current;
    }
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096) + 1,
                       '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      return std::unexpected(platform::OsError{errno});
    }
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::unexpected(platform::OsError{ELOOP});
}

std::string FileReplacementError::text() const {
  if (const auto* os = std::get_if<platform::OsError>(&cause)) {
    return os->text();
  }
  return platform::describe_bounded_read_error(platform::NotRegularFile{});
}

std::expected<void, FileReplacementError> replace_file_at_path(const std::filesystem::path& path,
                                                               std::string_view contents) {
  const auto os_failure = [](int number) {
    return std::unexpected(FileReplacementError{platform::OsError{number}});
  };
  // Every look-up below would stop at the NUL and see another file.
  if (path.native().find('\0') != std::string::npos) {
    return os_failure(EINVAL);
  }
  auto resolved = resolve_final_link(path);
  if (!resolved) {
    return os_failure(resolved.error().number);
  }
  const std::filesystem::path file_name = resolved->filename();
  if (file_name.empty() || file_name == "." || file_name == "..") {
    return os_failure(EISDIR);
  }
  // A folder fails the rename with its own error; anything else that is not a regular file
  // (a named pipe, a device) is something the user would lose, not a file to save into.
  if (struct stat status{}; ::lstat(resolved->c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                            !S_ISDIR(status.st_mode)) {
    return std::unexpected(FileReplacementError{platform::NotRegularFile{}});
  }
  std::filesystem::path directory = resolved->parent_path();
  if (directory.empty()) {
    directory = ".";
  }
  if (auto replaced = replace_file_atomically(directory, file_name.native(), contents); !replaced) {
    return os_failure(replaced.error().number);
  }
  return {};
}

} // namespace quillmark::user_data
