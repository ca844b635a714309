// How much the session log records: nothing, the standard events, or those with their details.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmark::logging {

enum class LogLevel : std::uint8_t { Off = 0, Standard = 1, Detailed = 2 };

// Exactly "off", "standard" or "detailed", lower case; anything else is nothing.
std::optional<LogLevel> parse_log_level(std::string_view text);

// The wire name: "off", "standard" or "detailed".
std::string_view log_level_name(LogLevel level);

} // namespace quillmark::logging
