// The per-user data directory of Linux, macOS and Windows.
#include "user_data/user_data_dir.h"

#include <cstdlib>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::user_data {

namespace {

// Returns the value exactly as looked up, spaces included, when its trimmed form is non-empty. An
// unset value, or one the lookup already refused, gives nothing, and so does a blank one such as "
// ".
std::optional<std::string> usable(const EnvironmentLookup& environment, std::string_view name) {
  std::optional<std::string> value = environment(name);
  if (!value || text::trim_white_space(*value).empty()) {
    return std::nullopt;
  }
  return value;
}

// Gives the platform's base folder or nothing, never a guessed default. The trailing return after
// the switch covers a Platform value outside the three enumerators.
std::optional<std::filesystem::path> base_dir(Platform platform,
                                              const EnvironmentLookup& environment) {
  switch (platform) {
  case Platform::Linux:
    // A relative XDG_DATA_HOME is invalid by its own rules and is ignored, not an error.
    if (auto xdg = usable(environment, "XDG_DATA_HOME"); xdg && xdg->front() == '/') {
      return std::filesystem::path(*xdg);
    }
    if (auto home = usable(environment, "HOME")) {
      return std::filesystem::path(*home) / ".local" / "share";
    }
    return std::nullopt;
  case Platform::MacOs:
    if (auto home = usable(environment, "HOME")) {
      return std::filesystem::path(*home) / "Library" / "Application Support";
    }
    return std::nullopt;
  case Platform::Windows:
    if (auto app_data = usable(environment, "APPDATA")) {
      return std::filesystem::path(*app_data);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace

EnvironmentLookup process_environment_lookup() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a NUL-terminated name, hence the temporary std::string. The result is copied
    // into a std::string before returning rather than keeping getenv's pointer.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !text::validate_utf8(value)) {
      return std::nullopt;
    }
    return std::string(value);
  };
}

std::optional<std::filesystem::path> user_data_dir(Platform platform,
                                                   const EnvironmentLookup& environment) {
  std::optional<std::filesystem::path> base = base_dir(platform, environment);
  if (!base) {
    return std::nullopt;
  }
  // The same product folder name is appended on every platform, so only the base differs.
  return *base / "tideloom";
}

std::optional<std::filesystem::path> product_data_dir() {
  return user_data_dir(Platform::Linux, process_environment_lookup());
}

} // namespace quillmark::user_data
