// Cleaning of text that git printed, and of paths the server puts into messages: no
// credentials of URLs, no absolute local paths, no control characters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::git {

// Removes the user information of every URL ("https://user:token@host" → "https://host").
std::string sanitize_git_text(std::string_view text);

// Replaces each given path, and each of its ancestors, by its last component; the longest
// candidate goes first, so a path below a repository keeps its tail after the folder's name.
std::string sanitize_git_output(std::string_view text,
                                const std::vector<std::filesystem::path>& paths);

// Replaces every occurrence of the path by its last component ("repository" when it has none).
std::string shorten_path_in_text(std::string_view text, const std::filesystem::path& path);

// Replaces every white-space-separated token that is an absolute path by its last component,
// keeping the quotes and punctuation around it.
std::string shorten_path_tokens(std::string_view text);

// Every character from U+0000 to U+001F and from U+007F to U+009F becomes a space.
std::string replace_control_characters(std::string_view text);

// At most three paths in their message form joined by ", ", then ", …" when there are more.
std::string join_sanitized_paths(const std::vector<std::string>& paths);

} // namespace quillmark::git
