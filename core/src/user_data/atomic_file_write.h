// Whole-file writes that never leave a half-written file behind, even after a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/os_error.h"

namespace quillmark::user_data {

// The system calls of an atomic write, replaceable so a test can see their order: a sync that
// is lost or comes after the rename changes nothing a test can read back; it only shows after
// a crash.
class AtomicWriteCalls {
 public:
  virtual ~AtomicWriteCalls() = default;
  // A descriptor, or -1.
  virtual int open(const std::filesystem::path& path, int flags, mode_t mode) const = 0;
  virtual bool chmod(int fd, mode_t mode) const = 0;
  virtual bool write_all(int fd, std::string_view bytes) const = 0;
  virtual bool fsync(int fd) const = 0;
  virtual bool close(int fd) const = 0;
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) const = 0;
  virtual void unlink(const std::filesystem::path& path) const = 0;
};

// The operating system's own calls.
const AtomicWriteCalls& system_atomic_write_calls();

// Writes `contents` to a new temporary file beside the target, syncs it to disk, renames it over
// the target in one step and syncs the directory. True when the file now holds exactly the
// contents; on false the target keeps its previous content and the temporary file is removed
// when possible. A regular file that is replaced passes its permission bits on to the new one.
// Never creates `directory`. Concurrent writes of one file (threads or processes) use different
// temporary names, and the last rename wins.
bool write_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                           std::string contents);
// The same write through `calls`.
bool write_file_atomically(const AtomicWriteCalls& calls, const std::filesystem::path& directory,
                           std::string_view file_name, std::string contents);

// The same write, reporting the operating-system failure that stopped it; a directory or name
// holding a NUL character is refused with EINVAL before anything is opened.
std::expected<void, platform::OsError>
replace_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                        std::string_view contents);
// The same replacement through `calls`.
std::expected<void, platform::OsError>
replace_file_atomically(const AtomicWriteCalls& calls, const std::filesystem::path& directory,
                        std::string_view file_name, std::string_view contents);

// ".quillmark-{process_id}-{counter}.tmp", the temporary name of one write: short whatever the
// target's name, so it fits in every folder the target's name fits in.
std::string atomic_write_temporary_name(std::uint32_t process_id, std::uint64_t counter);

} // namespace quillmark::user_data
