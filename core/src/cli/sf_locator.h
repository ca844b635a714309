// Finding the `sf` program to start: PATH, the CLI's home-relative install folder, then the
// fixed install locations of the platform.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::cli {

// Decides program names, the PATH separator and the fixed install paths.
enum class HostPlatform {
  Windows = 0,
  MacOs = 1,
  // Also every other Unix-like system.
  Linux = 2,
};

// The platform this program was built for.
HostPlatform current_host_platform();

struct SfLookupInput {
  std::vector<std::filesystem::path> known_install_paths;
  // The environment variables PATH and HOME; absent when unset or not valid UTF-8.
  std::optional<std::string> path_variable;
  std::optional<std::string> home;
  HostPlatform platform = HostPlatform::Linux;
};

// Reads one environment variable; none when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// PATH and HOME through `read_variable` (a value that is not valid UTF-8 counts as absent)
// and the fixed install paths of `platform`.
SfLookupInput sf_lookup_input_from_environment(const EnvironmentReader& read_variable,
                                               HostPlatform platform);

// Windows: none; macOS: Homebrew, then /usr/local; Linux: /usr/local, then snap.
std::vector<std::filesystem::path> known_sf_install_paths(HostPlatform platform);

// The absolute path of the first candidate that is a regular file with an execute bit, as
// UTF-8 text; the bare "sf" when none is, so that starting it fails with the system's reason.
// Symbolic links are followed to test the file but the link's own path is returned.
std::string locate_sf_executable(const SfLookupInput& input);

} // namespace quillmark::cli
