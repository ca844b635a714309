// The server's view of the session log: opened at `initialize`, its settings object, and the
// level that `workflow/setLogLevel` changes.
#include "dispatch/session_log.h"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "logging/log_record.h"
#include "logging/session_log_file.h"
#include "logging/session_logger.h"
#include "text/utf8.h"

namespace quillmark::server {
namespace {

// The session's logger, shared with the workflow and the application; the level words of the
// protocol are translated here.
class LoggerSessionLog final : public SessionLog {
 public:
  // Holds the one logger of the session; the same pointer is what `logger()` hands out, so a level
  // set here is the level the workflow and the application see.
  explicit LoggerSessionLog(std::shared_ptr<logging::SessionLogger> logger)
      : logger_(std::move(logger)) {}

  // Reads the logger's current level and turns it back into the protocol's level word, so the
  // answer reflects any change made through `set_level`.
  std::string level() const override {
    return std::string(logging::log_level_name(logger_->current_log_level()));
  }
  // A word the logging parser does not know throws std::invalid_argument and leaves the level
  // unchanged.
  void set_level(std::string_view level) override {
    const auto parsed = logging::parse_log_level(level);
    if (!parsed) {
      throw std::invalid_argument(fmt::format("unvalidated log level word: {}", level));
    }
    logger_->set_log_level(*parsed);
  }
  std::optional<std::filesystem::path> file_path() const override {
    return logger_->log_file_path();
  }
  void log_session_started(std::uint32_t protocol_version) override {
    logger_->log_session_started(protocol_version);
  }
  // Returns the shared pointer itself, not a new logger, so every holder writes to the same
  // session file at the same level.
  std::shared_ptr<logging::SessionLogger> logger() const override { return logger_; }

 private:
  const std::shared_ptr<logging::SessionLogger> logger_;
};

} // namespace

// The level given becomes the logger's starting level, and the logger takes ownership of the file
// object built here.
std::shared_ptr<SessionLog> open_session_log(const std::filesystem::path& workspace_root,
                                             logging::LogLevel level) {
  auto file = logging::new_session_log_file(workspace_root / "tideloom" / "logs",
                                            logging::wall_clock_millis(),
                                            static_cast<std::uint32_t>(::getpid()));
  return std::make_shared<LoggerSessionLog>(logging::new_session_logger(std::move(file), level));
}

// Produces, for example, {"level": "standard", "path": null} when the log has no file.
json::Json serialize_log_settings(const SessionLog& log) {
  json::Json settings = json::Json::object();
  settings["level"] = log.level();
  const auto path = log.file_path();
  settings["path"] =
      path ? json::Json(text::decode_utf8_lossy(path->native())) : json::Json(nullptr);
  return settings;
}

} // namespace quillmark::server
