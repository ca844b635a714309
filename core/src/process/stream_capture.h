// Capture of one output stream of a child process on a thread of its own, so the child never
// blocks on a full pipe while the runner waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/unique_fd.h"
#include "process/run_error.h"

namespace quillmark::process {

// Shared by the runner and the capture thread; the thread keeps it alive for as long as it
// reads, which can outlast the run when a grandchild holds the pipe open.
class StreamCapture {
 public:
  void append(const char* bytes, std::size_t count);
  void store_failure(std::error_code error);
  void mark_finished();
  // Tells the capture thread to stop at its next read; what it reads after that is dropped.
  void abandon();
  bool abandoned() const;

  // True when the capture thread stopped before `deadline`.
  bool wait_until_finished(std::chrono::steady_clock::time_point deadline);
  std::optional<std::error_code> failure() const;
  // The bytes captured so far, decoded as UTF-8 with U+FFFD for invalid sequences.
  std::string take_captured_output() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable finished_changed_;
  std::string content_;
  std::optional<std::error_code> failure_;
  bool finished_ = false;
  std::atomic<bool> abandoned_{false};
};

// Starts the detached capture thread that owns `pipe` and closes it when it stops. A thread
// that cannot be created is a broken invariant: throws std::logic_error.
std::shared_ptr<StreamCapture> start_stream_capture(platform::UniqueFd pipe);

// Waits for both streams with one 500 ms deadline and returns (stdout, stderr). A stream whose
// thread has not stopped by then is abandoned with the text read so far (a grandchild may hold
// the pipe open for hours). A stored read failure fails the collection unless
// `ignore_failures`.
std::expected<std::pair<std::string, std::string>, CliRunError>
collect_process_streams(StreamCapture& stdout_capture, StreamCapture& stderr_capture,
                        bool ignore_failures);

} // namespace quillmark::process
