// Atomic whole-file replacement through a synced temporary file and a rename.
#include "user_data/atomic_file_write.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace quillmark::user_data {

namespace {

// Names taken by files this write did not create (left by a crashed writer, or planted) are
// skipped; this many in a row means something is wrong with the folder.
constexpr int kTemporaryNameAttempts = 64;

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
  bool chmod(int fd, mode_t mode) const override { return ::fchmod(fd, mode) == 0; }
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

// The system calls end a path at its first NUL, so a name holding one would write to a shorter
// name: another file the user never chose.
bool path_holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The permission bits of the regular file being replaced; none when the write makes a new file.
std::optional<mode_t> replaced_file_mode(const std::filesystem::path& target) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return status.st_mode & 07777;
}

// A descriptor of a file this call created under a free temporary name, or -1 with errno set.
// O_EXCL: a file or link already at the name is never opened, truncated or later removed.
int create_temporary(const AtomicWriteCalls& calls, const std::filesystem::path& directory,
                     mode_t mode, std::filesystem::path& temporary) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = directory / atomic_write_temporary_name(static_cast<std::uint32_t>(::getpid()),
                                                        next_write_counter());
    const int fd =
        calls.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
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

std::string atomic_write_temporary_name(std::uint32_t process_id, std::uint64_t counter) {
  return fmt::format(".quillmark-{}-{}.tmp", process_id, counter);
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
  if (path_holds_nul(directory.native()) || path_holds_nul(file_name)) {
    return std::unexpected(platform::OsError{EINVAL});
  }
  const std::filesystem::path target = directory / file_name;
  // Created for the owner alone and then given the replaced file's bits, so the content is
  // never readable more widely than the file it replaces. Where a file system refuses the
  // change of bits, the narrower ones stay.
  const std::optional<mode_t> kept_mode = replaced_file_mode(target);
  std::filesystem::path temporary;
  CallsFd file(calls, create_temporary(calls, directory, kept_mode ? 0600 : 0666, temporary));
  if (file.get() < 0) {
    return std::unexpected(platform::OsError{errno});
  }
  if (kept_mode) {
    (void)calls.chmod(file.get(), *kept_mode);
  }
  // Without the file's data on disk before the rename, a crash could leave the new name
  // pointing at an empty or partial file.
  if (!calls.write_all(file.get(), contents) || !calls.fsync(file.get()) || !file.close() ||
      !calls.rename(temporary, target)) {
    const platform::OsError failure{errno};
    calls.unlink(temporary);
    return std::unexpected(failure);
  }
  sync_directory(calls, directory);
  return {};
}

} // namespace quillmark::user_data
