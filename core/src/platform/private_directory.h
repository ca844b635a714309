// Creation of a folder that only the current user may enter.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace quillmark::platform {

// Creates the single directory `path` with mode 0700 (the umask can only narrow it). When the
// path exists already, a directory of the effective user that grants anything to group or
// others is narrowed to 0700 through a handle opened without following links. Any other
// existing entry (a private directory, another user's directory, a symbolic link, a file) is
// left untouched and reported as success: callers that rely on the entry verify it
// themselves, so they can name what is wrong with it.
std::expected<void, OsError> create_private_directory(const std::filesystem::path& path);

} // namespace quillmark::platform
