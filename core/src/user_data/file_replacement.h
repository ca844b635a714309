// Replacing a file the user named, so a failed write never costs the file that was there.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/bounded_file_read.h"
#include "platform/os_error.h"

namespace quillmark::user_data {

// Why a user-named file was not replaced: an operating-system failure, or a named pipe, device
// or socket at the path, which is left alone.
struct FileReplacementError {
  std::variant<platform::OsError, platform::NotRegularFile> cause;

  // The OsError's text, or "Not a regular file" as the readers word it.
  std::string text() const;

  friend bool operator==(const FileReplacementError&, const FileReplacementError&) = default;
};

// Writes `contents` to a temporary file in the same folder and renames it over the file, as
// replace_file_atomically does: on failure the earlier file keeps every byte and no temporary
// file is left, and the new file keeps the earlier one's permission bits. A symbolic link at
// `path` (or a chain of them) is followed, so the file it names is replaced and the link stays.
// A path holding a NUL character is refused (EINVAL) before anything is looked up. Never
// creates a folder and never opens what stands at the path, so a named pipe cannot block it.
std::expected<void, FileReplacementError> replace_file_at_path(const std::filesystem::path& path,
                                                               std::string_view contents);

// The file a write to `path` lands in: symbolic links of the last component followed, relative
// link targets taken against the link's folder. ELOOP past 40 links.
std::expected<std::filesystem::path, platform::OsError>
resolve_final_link(const std::filesystem::path& path);

} // namespace quillmark::user_data
