// Atomic whole-file replacement through a synced temporary file and a rename.
#include "user_data/atomic_file_write.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace quillmark::user_data {

namespace {

// Process-wide so that two threads writing the same file never share a temporary name; an
// atomic counter needs no lock.
std::uint64_t next_write_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// A descriptor closed through the write's calls on every path out.
class CallsFd {
 public:
  CallsFd(const AtomicWriteCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  CallsFd(const CallsFd&) = delete;
  CallsFd& operator=(const CallsFd&) = delete;
  ~CallsFd() {
    if (fd_ >= 0) {
      (void)calls_.close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now and reports the result: some file systems report a failed write-back only here.
  bool close() { return calls_.close(std::exchange(fd_, -1)); }

 private:
  const AtomicWriteCalls& calls_;
  int fd_;
};

class SystemCalls final : public AtomicWriteCalls {
 public:
  int open(const std::filesystem::path& path, int flags, mode_t mode) const override {
    return ::open(path.c_str(), flags, mode);
  }
  bool write_all(int fd, std::string_view bytes) const override {
    return platform::write_all(fd, bytes);
  }
  bool fsync(int fd) const override { return platform::fsync_retrying(fd); }
  // Not retried on EINTR: on Linux the descriptor is released even then.
  bool close(int fd) const override { return ::close(fd) == 0; }
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) const override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  void unlink(const std::filesystem::path& path) const override { ::unlink(path.c_str()); }
};

// Without the file's data on disk before the rename, a crash could leave the new name
// pointing at an empty or partial file.
// A failure leaves its errno set.
bool write_synced(const AtomicWriteCalls& calls, const std::filesystem::path& path,
                  std::string_view contents) {
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  CallsFd file(calls,
               calls.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (file.get() < 0) {
    return false;
  }
  return calls.write_all(file.get(), contents) && calls.fsync(file.get()) && file.close();
}

// Makes the rename itself durable. Some file systems refuse to sync a directory; the new
// content is in place either way, so a failure here is not a failed write.
void sync_directory(const AtomicWriteCalls& calls, const std::filesystem::path& directory) {
  const CallsFd folder(calls, calls.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder.get() >= 0) {
    (void)calls.fsync(folder.get());
  }
}

} // namespace

std::string atomic_write_temporary_name(std::string_view file_name, std::uint32_t process_id,
                                        std::uint64_t counter) {
  return fmt::format("{}.{}.{}.tmp", file_name, process_id, counter);
}

const AtomicWriteCalls& system_atomic_write_calls() {
  // Stateless, so one instance serves every thread.
  static const SystemCalls calls;
  return calls;
}

bool write_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                           std::string contents) {
  return write_file_atomically(system_atomic_write_calls(), directory, file_name,
                               std::move(contents));
}

bool write_file_atomically(const AtomicWriteCalls& calls, const std::filesystem::path& directory,
                           std::string_view file_name, std::string contents) {
  return replace_file_atomically(calls, directory, file_name, contents).has_value();
}

std::expected<void, platform::OsError>
replace_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                        std::string_view contents) {
  return replace_file_atomically(system_atomic_write_calls(), directory, file_name, contents);
}

std::expected<void, platform::OsError>
replace_file_atomically(const AtomicWriteCalls& calls, const std::filesystem::path& directory,
                        std::string_view file_name, std::string_view contents) {
  const std::uint64_t counter = next_write_counter();
  const std::filesystem::path target = directory / file_name;
  const std::filesystem::path temporary =
      directory /
      atomic_write_temporary_name(file_name, static_cast<std::uint32_t>(::getpid()), counter);
  if (!write_synced(calls, temporary, contents) || !calls.rename(temporary, target)) {
    const platform::OsError failure{errno};
    calls.unlink(temporary);
    return std::unexpected(failure);
  }
  sync_directory(calls, directory);
  return {};
}

} // namespace quillmark::user_data
