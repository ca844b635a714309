// Writing a whole file inside a workspace project: the manifest, the project file.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/os_error.h"

namespace quillmark::retrieval {

// Creates or replaces the file with exactly `text`. A symbolic link in the file's place is
// refused (ELOOP), never written through.
std::expected<void, platform::OsError> write_workspace_file(const std::filesystem::path& path,
                                                            std::string_view text);

} // namespace quillmark::retrieval
