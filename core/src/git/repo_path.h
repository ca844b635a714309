// Turning a folder path typed by the user into the folder: surrounding quotes and blanks
// dropped, a leading "~" expanded.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmark::git {

// HOME, else USERPROFILE, when set, valid Unicode and not empty.
std::optional<std::filesystem::path> home_directory();

std::filesystem::path expand_repository_path(std::string_view typed,
                                             const std::optional<std::filesystem::path>& home);

} // namespace quillmark::git
