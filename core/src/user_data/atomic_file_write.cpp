// Atomic whole-file replacement through a synced temporary file and a rename.
#include "user_data/atomic_file_write.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace quillmark::user_data {

namespace {

// Process-wide so that two threads writing the same file never share a temporary name; an
// atomic counter needs no lock.
std::uint64_t next_write_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Reports the failure of the final close, which is where some file systems report a
  // failed write-back.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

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

bool fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Without the file's data on disk before the rename, a crash could leave the new name
// pointing at an empty or partial file.
bool write_synced(const std::filesystem::path& path, std::string_view contents) {
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  Descriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (file.get() < 0) {
    return false;
  }
  return write_all(file.get(), contents) && fsync_retrying(file.get()) && file.close();
}

// Makes the rename itself durable. Some file systems refuse to sync a directory; the new
// content is in place either way, so a failure here is not a failed write.
void sync_directory(const std::filesystem::path& directory) {
  Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) {
    (void)fsync_retrying(folder.get());
  }
}

} // namespace

std::string atomic_write_temporary_name(std::string_view file_name, std::uint32_t process_id,
                                        std::uint64_t counter) {
  return fmt::format("{}.{}.{}.tmp", file_name, process_id, counter);
}

bool write_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                           std::string contents) {
  const std::uint64_t counter = next_write_counter();
  const std::filesystem::path target = directory / file_name;
  const std::filesystem::path temporary =
      directory /
      atomic_write_temporary_name(file_name, static_cast<std::uint32_t>(::getpid()), counter);
  if (!write_synced(temporary, contents) || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  sync_directory(directory);
  return true;
}

} // namespace quillmark::user_data
