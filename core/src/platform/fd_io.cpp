// Writing whole buffers to file descriptors.
#include "platform/fd_io.h"

#include <cerrno>

#include <unistd.h>

namespace quillmark::platform {

// A write of zero bytes counts as failure, so the loop cannot spin without progress.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Only EINTR is retried; any other fsync failure returns false at once.
bool fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

} // namespace quillmark::platform
