// Common members of session log records.
#include "logging/log_record.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "logging/local_time.h"
#include "text/utf8.h"

namespace quillmark::logging {

std::uint64_t wall_clock_millis() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock set before the epoch gives a negative count, which is clamped to 0.
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

json::Json begin_log_record(std::string_view event, std::uint64_t operation_id) {
  // One reading is used for both `localTime` and `ts`, so the two members always describe the same
  // instant.
  const std::uint64_t ts = wall_clock_millis();
  // Ordered objects keep their insertion order, so these four members always come first in the
  // written record.
  json::Json record = json::Json::object();
  record["localTime"] = format_local_time(ts);
  record["ts"] = ts;
  record["event"] = event;
  record["op"] = operation_id;
  return record;
}

std::string truncate_log_text(std::string_view text) {
  return std::string(text::take_scalar_values(text, kMaxLoggedTextChars));
}

} // namespace quillmark::logging
