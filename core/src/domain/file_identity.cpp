// Reads a path's identity with lstat, so a symbolic link is never followed.
#include "domain/file_identity.h"

#include <cerrno>

#include <sys/stat.h>

#include "platform/entry_path.h"

namespace quillmark::domain {
namespace {

#if defined(__APPLE__) || defined(__FreeBSD__)
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// Unsigned arithmetic: a time too far in the future wraps instead of being undefined.
std::uint64_t creation_time(const struct stat& status) {
  const struct timespec& time = status.st_birthtimespec;
  if (time.tv_sec < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(time.tv_sec) * kNanosecondsPerSecond +
         static_cast<std::uint64_t>(time.tv_nsec);
}
#else
// lstat on Linux carries no creation time.
std::uint64_t creation_time(const struct stat&) {
  return 0;
}
#endif

FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{
      .device = static_cast<std::uint64_t>(status.st_dev),
      .inode = static_cast<std::uint64_t>(status.st_ino),
      .created = creation_time(status),
  };
}

} // namespace

std::expected<FileIdentity, platform::OsError> file_identity(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(platform::entry_path(path).c_str(), &status) != 0) {
    return std::unexpected(platform::OsError{errno});
  }
  return identity_of(status);
}

std::expected<FileIdentity, platform::OsError> descriptor_file_identity(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    return std::unexpected(platform::OsError{errno});
  }
  return identity_of(status);
}

} // namespace quillmark::domain
