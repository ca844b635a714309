// The session's JSON-lines log file: opened by the first line, older sessions pruned, size
// capped, and silent for good after any failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "logging/log_sink.h"

namespace quillmark::logging {

// Bytes a session may write; the line that crosses it is still written, then one
// `logTruncated` record ends the file.
inline constexpr std::uint64_t kSessionLogLimitBytes = 8'388'608;
// Session files of earlier sessions kept when a new session's file is opened.
inline constexpr std::size_t kKeptOlderSessionLogs = 4;

class SessionLogFile final : public LogSink {
 public:
  explicit SessionLogFile(std::filesystem::path path);
  SessionLogFile(const SessionLogFile&) = delete;
  SessionLogFile& operator=(const SessionLogFile&) = delete;
  ~SessionLogFile() override;

  // The first line creates the folder (made private with its parent), opens the file and
  // prunes the older session files. Failures turn logging off for the rest of the session.
  void write_log_line(std::string_view line) override;
  std::filesystem::path log_sink_path() const override { return path_; }

 private:
  bool open_locked();
  bool append_locked(std::string_view line);

  const std::filesystem::path path_;
  std::mutex mutex_;
  std::uint64_t bytes_written_ = 0;
  int fd_ = -1;
  // Read without the lock for a quick exit once logging has stopped; set only under it.
  std::atomic<bool> disabled_{false};
};

// `<folder>/session-<start_millis>-<process_id>.jsonl`; touches nothing on disk.
std::shared_ptr<SessionLogFile> new_session_log_file(const std::filesystem::path& folder,
                                                     std::uint64_t start_millis,
                                                     std::uint32_t process_id);

} // namespace quillmark::logging
