// Atomic whole-file replacement through a synced temporary file and a rename.
#include "user_data/atomic_file_write.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace quillmark::user_data {

namespace {

// Process-wide so that two threads writing the same file never share a temporary name; an
// atomic counter needs no lock.
std::uint64_t next_write_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Without the file's data on disk before the rename, a crash could leave the new name
// pointing at an empty or partial file.
// A failure leaves its errno set.
bool write_synced(const std::filesystem::path& path, std::string_view contents) {
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  platform::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (file.get() < 0) {
    return false;
  }
  return platform::write_all(file.get(), contents) && platform::fsync_retrying(file.get()) &&
         file.close();
}

// Makes the rename itself durable. Some file systems refuse to sync a directory; the new
// content is in place either way, so a failure here is not a failed write.
void sync_directory(const std::filesystem::path& directory) {
  platform::UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) {
    (void)platform::fsync_retrying(folder.get());
  }
}

} // namespace

std::string atomic_write_temporary_name(std::string_view file_name, std::uint32_t process_id,
                                        std::uint64_t counter) {
  return fmt::format("{}.{}.{}.tmp", file_name, process_id, counter);
}

bool write_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                           std::string contents) {
  return replace_file_atomically(directory, file_name, contents).has_value();
}

std::expected<void, domain::OsError> replace_file_atomically(const std::filesystem::path& directory,
                                                             std::string_view file_name,
                                                             std::string_view contents) {
  const std::uint64_t counter = next_write_counter();
  const std::filesystem::path target = directory / file_name;
  const std::filesystem::path temporary =
      directory /
      atomic_write_temporary_name(file_name, static_cast<std::uint32_t>(::getpid()), counter);
  if (!write_synced(temporary, contents) || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const domain::OsError failure{errno};
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  sync_directory(directory);
  return {};
}

} // namespace quillmark::user_data
