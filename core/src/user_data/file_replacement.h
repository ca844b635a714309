// Replacing a file the user named, so a failed write never costs the file that was there.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/os_error.h"

namespace quillmark::user_data {

// Writes `contents` to a temporary file in the same folder and renames it over the file, as
// replace_file_atomically does: on failure the earlier file keeps every byte and no temporary
// file is left. A symbolic link at `path` (or a chain of them) is followed, so the file it
// names is replaced and the link stays. Never creates a folder.
std::expected<void, platform::OsError> replace_file_at_path(const std::filesystem::path& path,
                                                            std::string_view contents);

// The file a write to `path` lands in: symbolic links of the last component followed, relative
// link targets taken against the link's folder. ELOOP past 40 links.
std::expected<std::filesystem::path, platform::OsError>
resolve_final_link(const std::filesystem::path& path);

} // namespace quillmark::user_data
