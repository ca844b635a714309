// The last component of a path as text, for showing a folder by its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmark::domain {

// "b.txt" for "a/b.txt"; invalid UTF-8 becomes U+FFFD. None when the path has no last
// component: a root, an empty path, or a path ending in "..".
std::optional<std::string> path_file_name(const std::filesystem::path& path);

} // namespace quillmark::domain
