// Log level names.
#include "logging/log_level.h"

#include <array>
#include <utility>

namespace quillmark::logging {

namespace {

// Both look-ups scan this table, so a new level needs only an entry here.
constexpr std::array<std::pair<LogLevel, std::string_view>, 3> kLevelNames{{
    {LogLevel::Off, "off"},
    {LogLevel::Standard, "standard"},
    {LogLevel::Detailed, "detailed"},
}};

} // namespace

std::optional<LogLevel> parse_log_level(std::string_view text) {
  for (const auto& [level, name] : kLevelNames) {
    if (name == text) {
      return level;
    }
  }
  return std::nullopt;
}

std::string_view log_level_name(LogLevel level) {
  for (const auto& [candidate, name] : kLevelNames) {
    if (candidate == level) {
      return name;
    }
  }
  // A value with no entry in the table, for example one cast from a stray byte, is named "off".
  return "off";
}

} // namespace quillmark::logging
