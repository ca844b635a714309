// Finding the `sf` program to start.
#include "cli/sf_locator.h"

#include <set>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

namespace fs = std::filesystem;

// One platform's lookup data: program names tried in order in each folder, the PATH separator, the
// folder under HOME given part by part, and its fixed install paths.
struct PlatformRules {
  HostPlatform platform;
  std::vector<std::string_view> program_names;
  char path_separator;
  std::vector<std::string_view> home_install_folder;
  std::vector<std::string_view> fixed_install_paths;
};

const std::vector<PlatformRules>& platform_rules() {
  // Built once and only read afterwards.
  static const std::vector<PlatformRules> kRules{
      {HostPlatform::Windows,
       {"sf.exe", "sf.cmd", "sf.bat", "sf"},
       ';',
       {"AppData", "Local", "sf", "client", "bin"},
       {}},
      {HostPlatform::MacOs,
       {"sf"},
       ':',
       {".local", "share", "sf", "client", "bin"},
       {"/opt/homebrew/bin/sf", "/usr/local/bin/sf"}},
      {HostPlatform::Linux,
       {"sf"},
       ':',
       {".local", "share", "sf", "client", "bin"},
       {"/usr/local/bin/sf", "/snap/bin/sf"}},
  };
  return kRules;
}

// Linear search over the three rule sets; the throw is reached only for a HostPlatform value that
// has no entry in the table.
const PlatformRules& rules_of(HostPlatform platform) {
  for (const PlatformRules& rules : platform_rules()) {
    if (rules.platform == platform) {
      return rules;
    }
  }
  throw std::logic_error("every host platform has lookup rules");
}

// Candidates in search order: each PATH entry with every program name, then the home install
// folder with every program name, then input.known_install_paths as given; duplicates stay in the
// list for the caller to skip.
std::vector<fs::path> candidates(const SfLookupInput& input) {
  const PlatformRules& rules = rules_of(input.platform);
  std::vector<fs::path> out;
  if (input.path_variable) {
    std::string_view rest = *input.path_variable;
    // Splits on the separator: "/usr/bin::/bin" gives "/usr/bin", "" and "/bin", and a trailing
    // separator gives one more empty entry; empty entries are skipped below.
    while (true) {
      const std::size_t end = rest.find(rules.path_separator);
      const std::string_view entry = rest.substr(0, end);
      // A blank entry would mean the current directory to some shells; it is never searched.
      if (!text::trim_white_space(entry).empty()) {
        for (const std::string_view name : rules.program_names) {
          out.push_back(fs::path{entry} / name);
        }
      }
      if (end == std::string_view::npos) {
        break;
      }
      // Drops the entry and its separator, so the next find starts at the following entry.
      rest.remove_prefix(end + 1);
    }
  }
  if (input.home) {
    fs::path folder{*input.home};
    for (const std::string_view part : rules.home_install_folder) {
      folder /= part;
    }
    for (const std::string_view name : rules.program_names) {
      out.push_back(folder / name);
    }
  }
  // These paths come from the input, not from the platform rules, so a caller can pass its own
  // fixed paths.
  out.insert(out.end(), input.known_install_paths.begin(), input.known_install_paths.end());
  return out;
}

// Absolute without asking the file system anything but the current directory: "." and
// repeated separators go, ".." stays (resolving it lexically could be wrong past a link).
std::optional<fs::path> made_absolute(const fs::path& candidate) {
  if (candidate.empty()) {
    return std::nullopt;
  }
  fs::path base;
  // Only a relative candidate needs the current directory; if it cannot be read, the candidate is
  // dropped instead of being tested relative to nothing.
  if (candidate.is_relative()) {
    std::error_code error;
    base = fs::current_path(error);
    if (error) {
      return std::nullopt;
    }
  }
  const fs::path joined = base / candidate;
  fs::path out = joined.root_path();
  // Iterating relative_path yields an empty element for a trailing separator, which is skipped
  // along with ".".
  for (const fs::path& part : joined.relative_path()) {
    if (part.empty() || part == ".") {
      continue;
    }
    out /= part;
  }
  return out;
}

bool is_executable_file(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return false;
  }
  // stat follows symbolic links, so a link to an executable counts; any one of the owner, group or
  // other execute bits is enough.
  return S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0;
}

} // namespace

HostPlatform current_host_platform() {
#if defined(_WIN32)
  return HostPlatform::Windows;
#elif defined(__APPLE__)
  return HostPlatform::MacOs;
#else
  return HostPlatform::Linux;
#endif
}

SfLookupInput sf_lookup_input_from_environment(const EnvironmentReader& read_variable,
                                               HostPlatform platform) {
  // An unset variable and one that is not valid UTF-8 both become nullopt, so candidates skips
  // that source entirely.
  const auto utf8_variable = [&](std::string_view name) -> std::optional<std::string> {
    std::optional<std::string> value = read_variable(name);
    if (value && !text::validate_utf8(*value)) {
      return std::nullopt;
    }
    return value;
  };
  return SfLookupInput{
      known_sf_install_paths(platform),
      utf8_variable("PATH"),
      utf8_variable("HOME"),
      platform,
  };
}

std::vector<fs::path> known_sf_install_paths(HostPlatform platform) {
  const PlatformRules& rules = rules_of(platform);
  return {rules.fixed_install_paths.begin(), rules.fixed_install_paths.end()};
}

std::string locate_sf_executable(const SfLookupInput& input) {
  std::set<fs::path::string_type> examined;
  for (const fs::path& candidate : candidates(input)) {
    const std::optional<fs::path> absolute = made_absolute(candidate);
    // Two spellings of one location, such as "/usr/bin/sf" and "/usr/./bin/sf", reduce to the same
    // native string and are tested once; insert's second member is false for a repeat.
    if (!absolute || !examined.insert(absolute->native()).second) {
      continue;
    }
    if (is_executable_file(*absolute)) {
      // The native string is decoded lossily, so the result is always UTF-8 text, as the header
      // promises.
      return text::decode_utf8_lossy(absolute->native());
    }
  }
  return "sf";
}

} // namespace quillmark::cli
