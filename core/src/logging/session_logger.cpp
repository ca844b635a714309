// The session logger: level, pending session start, operation tracking and CLI events.
#include "logging/session_logger.h"

#include <limits>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "logging/log_record.h"

namespace quillmark::logging {

namespace {

// Clamps at the type's maximum instead of wrapping: a uint32 call count of 4294967295 plus 1 stays
// 4294967295.
template <typename T>
T saturating_add(T a, T b) {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : a + b;
}

// Negative durations log as 0. Otherwise the duration is cut down to whole milliseconds, so
// 1999999 ns gives 1.
std::uint64_t whole_millis(std::chrono::nanoseconds duration) {
  return duration.count() < 0
             ? 0
             : static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Only Off stops records; both standard and detailed write them.
bool writes_records(LogLevel level) {
  return level != LogLevel::Off;
}

} // namespace

SessionLogger::SessionLogger(std::shared_ptr<LogSink> sink, LogLevel level)
    : sink_(std::move(sink)), level_(level) {}

// The level is stored before the pending start is taken. std::exchange under pending_mutex_ clears
// the held start, so only one caller writes it even if two threads raise the level at once. The
// write itself happens outside that lock. Switching to off stores the level and leaves any held
// start waiting.
void SessionLogger::set_log_level(LogLevel level) {
  level_.store(level);
  if (!writes_records(level)) {
    return;
  }
  std::optional<std::uint32_t> pending;
  {
    const std::scoped_lock lock(pending_mutex_);
    pending = std::exchange(pending_session_started_, std::nullopt);
  }
  if (pending) {
    write_session_started(*pending, level);
  }
}

LogLevel SessionLogger::current_log_level() const {
  return level_.load();
}

// Gives the sink's path whether or not the file has been opened yet.
std::optional<std::filesystem::path> SessionLogger::log_file_path() const {
  if (!sink_) {
    return std::nullopt;
  }
  return sink_->log_sink_path();
}

// The level is checked at write time, so a record built just before a switch to off is dropped.
void SessionLogger::write_log_record(const json::Json& record) const {
  if (sink_ && writes_records(current_log_level())) {
    sink_->write_log_line(json::write_compact(record));
  }
}

// Locked because starting and closing operations replace open_operation_ from other threads.
std::uint64_t SessionLogger::open_operation_id() const {
  const std::scoped_lock lock(operation_mutex_);
  return open_operation_ ? open_operation_->id : 0;
}

CliCommandStart SessionLogger::cli_command_started() const {
  return {open_operation_id()};
}

// Both callers pass a level they have already checked writes records, so the level text is only
// "detailed" or "standard". Id 0 because the session start belongs to no operation.
void SessionLogger::write_session_started(std::uint32_t protocol_version, LogLevel level) const {
  json::Json record = begin_log_record("sessionStarted", 0);
  record["pid"] = static_cast<std::uint32_t>(::getpid());
  record["protocolVersion"] = protocol_version;
  record["level"] = level == LogLevel::Detailed ? "detailed" : "standard";
  record["coreVersion"] = kCoreVersion;
  write_log_record(record);
}

// At off, the protocol version is held instead of written, and set_log_level writes it once the
// level becomes standard or detailed. A second call at off replaces the held version.
void SessionLogger::log_session_started(std::uint32_t protocol_version) {
  if (!sink_) {
    return;
  }
  const LogLevel level = current_log_level();
  if (writes_records(level)) {
    write_session_started(protocol_version, level);
    return;
  }
  const std::scoped_lock lock(pending_mutex_);
  pending_session_started_ = protocol_version;
}

// Duration runs from the steady-clock start taken when the operation began, so wall-clock changes
// do not skew it.
void SessionLogger::write_operation_closed(std::string_view event,
                                           const OpenOperation& operation) const {
  json::Json record = begin_log_record(event, operation.id);
  record["kind"] = operation.kind;
  record["durationMs"] = whole_millis(std::chrono::steady_clock::now() - operation.start);
  record["cliCalls"] = operation.cli_calls;
  record["cliMs"] = operation.cli_millis;
  write_log_record(record);
}

void SessionLogger::log_operation_started(std::uint64_t operation_id, std::string_view kind) {
  if (!sink_) {
    return;
  }
  // Held while writing, so the closing record of the previous operation and the start of this
  // one reach the file together and in order.
  const std::scoped_lock lock(operation_mutex_);
  // An operation still open is closed as finished, not cancelled, with its totals so far.
  if (open_operation_) {
    write_operation_closed("operationFinished", *open_operation_);
  }
  // The new operation starts with zero CLI totals; the fields are start, kind, id, cli_millis,
  // cli_calls, in that order.
  open_operation_ =
      OpenOperation{std::chrono::steady_clock::now(), std::string(kind), operation_id, 0, 0};
  json::Json record = begin_log_record("operationStarted", operation_id);
  record["kind"] = kind;
  write_log_record(record);
}

// The operation is taken out under the lock, but its record is written after the lock is released.
// With nothing open, nothing is written, so a second finish or cancel does nothing.
void SessionLogger::log_operation_closed(std::string_view event) {
  if (!sink_) {
    return;
  }
  std::optional<OpenOperation> closed;
  {
    const std::scoped_lock lock(operation_mutex_);
    closed = std::exchange(open_operation_, std::nullopt);
  }
  if (closed) {
    write_operation_closed(event, *closed);
  }
}

void SessionLogger::log_operation_finished() {
  log_operation_closed("operationFinished");
}

void SessionLogger::log_operation_cancelled() {
  log_operation_closed("operationCancelled");
}

// `entry` is taken by value so its strings and argv can be moved into the record.
void SessionLogger::log_cli_command(CliCommandStart start, CliLogEntry entry) {
  if (!sink_) {
    return;
  }
  const std::uint64_t duration_millis = whole_millis(entry.duration);
  const std::uint64_t operation_id = start.operation_id;
  {
    // Operation ids only grow, so an equal id is the very operation the command started under;
    // one that has closed since keeps the totals it was written with.
    const std::scoped_lock lock(operation_mutex_);
    // Id 0 means no operation was open when the command started, so it is never counted. Counting
    // happens before the level check, so totals stay complete even while the level is off.
    if (open_operation_ && operation_id != 0 && open_operation_->id == operation_id) {
      open_operation_->cli_calls = saturating_add<std::uint32_t>(open_operation_->cli_calls, 1);
      open_operation_->cli_millis =
          saturating_add<std::uint64_t>(open_operation_->cli_millis, duration_millis);
    }
  }
  const LogLevel level = current_log_level();
  if (!writes_records(level)) {
    return;
  }
  json::Json record = begin_log_record("cli", operation_id);
  record["command"] = std::move(entry.command);
  if (entry.org) {
    record["org"] = std::move(*entry.org);
  }
  record["durationMs"] = duration_millis;
  if (entry.exit_code) {
    record["exitCode"] = *entry.exit_code;
  }
  record["stdoutBytes"] = entry.stdout_bytes;
  record["stderrBytes"] = entry.stderr_bytes;
  if (entry.timed_out) {
    record["timedOut"] = true;
  }
  // The outcome depends only on whether an error text is set; a timeout or non-zero exit code
  // without one still logs "ok".
  record["outcome"] = entry.error ? "error" : "ok";
  if (entry.error) {
    record["error"] = truncate_log_text(*entry.error);
  }
  // argv is written only at the detailed level, and is left out when empty.
  if (level == LogLevel::Detailed && !entry.argv.empty()) {
    record["argv"] = std::move(entry.argv);
  }
  write_log_record(record);
}

std::shared_ptr<SessionLogger> new_session_logger(std::shared_ptr<LogSink> sink, LogLevel level) {
  return std::make_shared<SessionLogger>(std::move(sink), level);
}

// With no sink, each event returns at its first check and log_file_path gives nothing.
std::shared_ptr<SessionLogger> new_disabled_session_logger() {
  return std::make_shared<SessionLogger>(nullptr, LogLevel::Off);
}

} // namespace quillmark::logging
