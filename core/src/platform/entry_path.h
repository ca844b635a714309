// The text that names a path's entry itself, for calls that must not follow a final link.
#pragma once

#include <filesystem>
#include <string>

namespace quillmark::platform {

// The path without trailing separators ("/" itself stays). The kernel resolves "link/" through
// the link even for lstat and O_NOFOLLOW, so a trailing separator would let a symbolic link
// stand in for the directory being checked.
std::string entry_path(const std::filesystem::path& path);

} // namespace quillmark::platform
