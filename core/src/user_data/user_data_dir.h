// Where the server keeps what it remembers between sessions, by each desktop's convention.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::user_data {

enum class Platform { Linux, MacOs, Windows };

// A variable's value, or nothing when it is unset or not valid UTF-8.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The lookup over this process's environment.
EnvironmentLookup process_environment_lookup();

// Linux: $XDG_DATA_HOME when absolute, else $HOME/.local/share; macOS: $HOME/Library/Application
// Support; Windows: %APPDATA%; each joined with "tideloom". A value counts only when it is not
// blank, and is then used as it is (spaces included). Nothing when no variable counts; never
// touches the disk.
std::optional<std::filesystem::path> user_data_dir(Platform platform,
                                                   const EnvironmentLookup& environment);

// The directory of this program, which is built for Linux only.
std::optional<std::filesystem::path> product_data_dir();

} // namespace quillmark::user_data
