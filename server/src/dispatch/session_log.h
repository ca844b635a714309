// The server's view of the session log: opened at `initialize`, its settings object, and the
// level that `workflow/setLogLevel` changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "logging/log_level.h"

namespace quillmark::logging {
class SessionLogger;
}

namespace quillmark::server {

// Level words are validated by the caller: "off", "standard" or "detailed".
class SessionLog {
 public:
  virtual ~SessionLog() = default;
  virtual std::string level() const = 0;
  virtual void set_level(std::string_view level) = 0;
  // The session file's path; std::nullopt when the log has no file.
  virtual std::optional<std::filesystem::path> file_path() const = 0;
  virtual void log_session_started(std::uint32_t protocol_version) = 0;
  // The logger handed to the workflow and the application.
  virtual std::shared_ptr<logging::SessionLogger> logger() const = 0;
};

// The file is named after the start time in milliseconds and the process id, in
// `tideloom/logs` under the workspace root; it is created by the first record written, so a
// session that stays at `off` leaves nothing on disk.
std::shared_ptr<SessionLog> open_session_log(const std::filesystem::path& workspace_root,
                                             logging::LogLevel level);

// `{"level": ..., "path": ...}`; path bytes that are not UTF-8 become U+FFFD.
json::Json serialize_log_settings(const SessionLog& log);

} // namespace quillmark::server
