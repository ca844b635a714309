// The identity of a file-system entry, compared before and after a step to notice a swap.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace quillmark::domain {

// Read without following a symbolic link at the path: a link has its own identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Creation time in nanoseconds since the Unix epoch; 0 where the platform does not report
  // one (Linux) or it lies before the epoch. A modification time would not do here: writing a
  // file into a folder changes the folder's modification time but does not replace the folder.
  std::uint64_t created = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::expected<FileIdentity, platform::OsError> file_identity(const std::filesystem::path& path);

// The identity of what an open descriptor refers to, comparable with `file_identity`: a check
// through the descriptor cannot be fooled by a swap of the path after it was opened.
std::expected<FileIdentity, platform::OsError> descriptor_file_identity(int descriptor);

} // namespace quillmark::domain
