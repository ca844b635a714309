// Local wall-clock time stamps of log records, without zone designator.
#pragma once

#include <cstdint>
#include <string>

namespace quillmark::logging {

// "2026-03-05T09:04:07.045": the instant shifted by the local UTC offset that the system's
// time-zone rules give for it (0 when they cannot tell).
std::string format_local_time(std::uint64_t unix_millis);

// The same for a known offset; years take at least four digits.
std::string format_time_with_offset(std::uint64_t unix_millis, std::int64_t offset_seconds);

} // namespace quillmark::logging
