// The members every session log record begins with, and the cap on logged texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmark::logging {

// Texts in the log keep at most this many characters (Unicode scalar values), without marker.
inline constexpr std::size_t kMaxLoggedTextChars = 2048;

// Milliseconds since the Unix epoch from the wall clock; 0 before the epoch.
std::uint64_t wall_clock_millis();

// A record holding `localTime`, `ts`, `event` and `op`, in that order; the event's own members
// follow.
json::Json begin_log_record(std::string_view event, std::uint64_t operation_id);

// The first 2,048 characters of `text`, or all of it when it is not longer.
std::string truncate_log_text(std::string_view text);

} // namespace quillmark::logging
