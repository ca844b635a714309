// Creates a private directory, or narrows an existing one of ours, without following links.
#include "platform/private_directory.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/entry_path.h"

namespace quillmark::platform {
namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kGroupAndOtherBits = 0077;

// Closes the descriptor on every path out of the narrowing step.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool needs_narrowing(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & kGroupAndOtherBits) != 0;
}

// The entry may be swapped between lstat and open: O_NOFOLLOW refuses a link put there, and
// the second check and the mode change both go through the handle of what was opened.
std::expected<void, OsError> narrow_existing_directory(const std::string& path) {
  const FileDescriptor directory(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.get() < 0) {
    return std::unexpected(OsError{errno});
  }
  struct stat status {};
  if (::fstat(directory.get(), &status) != 0) {
    return std::unexpected(OsError{errno});
  }
  if (needs_narrowing(status) && ::fchmod(directory.get(), kPrivateMode) != 0) {
    return std::unexpected(OsError{errno});
  }
  return {};
}

} // namespace

std::expected<void, OsError> create_private_directory(const std::filesystem::path& requested) {
  const std::string path = entry_path(requested);
  if (::mkdir(path.c_str(), kPrivateMode) == 0) {
    return {};
  }
  if (errno != EEXIST) {
    return std::unexpected(OsError{errno});
  }
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::unexpected(OsError{errno});
  }
  if (S_ISDIR(status.st_mode) && needs_narrowing(status)) {
    return narrow_existing_directory(path);
  }
  return {};
}

} // namespace quillmark::platform
