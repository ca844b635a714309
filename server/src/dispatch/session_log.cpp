// The server's view of the session log: opened at `initialize`, its settings object, and the
// level that `workflow/setLogLevel` changes.
#include "dispatch/session_log.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "text/utf8.h"

namespace quillmark::server {
namespace {

std::uint64_t milliseconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Keeps the session's level and file name; records are written by the logging module once
// it is part of the build, so this log hands no logger on.
class SettingsOnlySessionLog final : public SessionLog {
 public:
  SettingsOnlySessionLog(std::filesystem::path path, std::string_view level)
      : path_(std::move(path)), level_(level) {}

  std::string level() const override {
    std::lock_guard lock(mutex_);
    return level_;
  }
  void set_level(std::string_view level) override {
    std::lock_guard lock(mutex_);
    level_ = level;
  }
  std::optional<std::filesystem::path> file_path() const override { return path_; }
  void log_session_started(std::uint32_t) override {}
  std::shared_ptr<logging::SessionLogger> logger() const override { return nullptr; }

 private:
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::string level_;
};

} // namespace

std::shared_ptr<SessionLog> open_session_log(const std::filesystem::path& workspace_root,
                                             std::string_view level) {
  const std::filesystem::path folder = workspace_root / "tideloom" / "logs";
  const std::string name =
      fmt::format("session-{}-{}.jsonl", milliseconds_since_epoch(), static_cast<long>(::getpid()));
  return std::make_shared<SettingsOnlySessionLog>(folder / name, level);
}

json::Json serialize_log_settings(const SessionLog& log) {
  json::Json settings = json::Json::object();
  settings["level"] = log.level();
  const auto path = log.file_path();
  settings["path"] =
      path ? json::Json(text::decode_utf8_lossy(path->native())) : json::Json(nullptr);
  return settings;
}

} // namespace quillmark::server
