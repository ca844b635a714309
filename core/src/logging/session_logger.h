// The structured session log: level, the open operation with its CLI totals, and one
// operation per kind of event. Shared by every thread of the session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "logging/log_level.h"
#include "logging/log_sink.h"
#include "logging/session_log_entries.h"

namespace quillmark::logging {

// The version every `sessionStarted` record reports.
inline constexpr std::string_view kCoreVersion = "0.1.4";

// The operation a CLI or git command started under, taken just before the command runs. A
// command may outlive that operation (a check that runs beside the workflow, a superseded step):
// it still belongs to the operation that started it, not to the one open when it ends.
struct CliCommandStart {
  std::uint64_t operation_id = 0;
};

// Logging never fails an operation: events return nothing and a failing file goes silent.
// Lock order: the operation mutex may be held while the sink writes, never the reverse.
class SessionLogger {
 public:
  SessionLogger(std::shared_ptr<LogSink> sink, LogLevel level);

  // A `sessionStarted` held back at `off` is written by the first change to another level.
  void set_log_level(LogLevel level);
  LogLevel current_log_level() const;
  // The file's path even when nothing was written; nothing without a sink.
  std::optional<std::filesystem::path> log_file_path() const;
  // Writes a finished record unless there is no sink or the level is `off`.
  void write_log_record(const json::Json& record) const;

  void log_session_started(std::uint32_t protocol_version);
  // Closes a still-open operation as finished first. Operations are tracked at every level.
  void log_operation_started(std::uint64_t operation_id, std::string_view kind);
  void log_operation_finished();
  void log_operation_cancelled();
  // Take before the command runs, and hand to log_cli_command when it has ended.
  CliCommandStart cli_command_started() const;
  // Stamps the command with the operation it started under and counts it into that operation's
  // totals if it is still open, at every level; then writes it unless `off`.
  void log_cli_command(CliCommandStart start, CliLogEntry entry);
  void log_failure(std::string_view message);
  void log_deploy_outcome(const DeployOutcomeSummary& summary);
  void log_target_health_check(const TargetHealthCounts& counts);
  // `deleted`: (name, deleted count) pairs, sorted by the caller.
  void log_target_health_fix(const std::vector<std::pair<std::string, std::uint64_t>>& deleted,
                             std::uint64_t refused);
  void log_target_health_decision(std::string_view action, std::optional<std::uint64_t> findings);

 private:
  struct OpenOperation {
    std::chrono::steady_clock::time_point start;
    std::string kind;
    std::uint64_t id = 0;
    std::uint64_t cli_millis = 0;
    std::uint32_t cli_calls = 0;
  };

  // The id of the operation open now, or 0.
  std::uint64_t open_operation_id() const;
  void write_session_started(std::uint32_t protocol_version, LogLevel level) const;
  void write_operation_closed(std::string_view event, const OpenOperation& operation) const;
  void log_operation_closed(std::string_view event);

  const std::shared_ptr<LogSink> sink_;
  mutable std::mutex operation_mutex_;
  std::optional<OpenOperation> open_operation_;
  std::mutex pending_mutex_;
  std::optional<std::uint32_t> pending_session_started_;
  // Read when a record is about to be written, without a lock.
  std::atomic<LogLevel> level_;
};

std::shared_ptr<SessionLogger> new_session_logger(std::shared_ptr<LogSink> sink, LogLevel level);
// No sink and level `off`: every event does nothing.
std::shared_ptr<SessionLogger> new_disabled_session_logger();

} // namespace quillmark::logging
