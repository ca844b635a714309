// Capture threads of a child's output streams and the collection of what they read.
#include "process/stream_capture.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "text/utf8.h"

namespace quillmark::process {

namespace {

// Each read asks for up to this many bytes, into a buffer on the capture thread's own stack.
constexpr std::size_t kReadChunk = 8192;
// One deadline covers both streams in collect_process_streams, so collection waits about 500 ms in
// total, not 500 ms per stream.
constexpr auto kCollectionLimit = std::chrono::milliseconds(500);
// Linux keeps 15 bytes of a thread name, so "tideloom-process-stream" is cut to fit.
constexpr const char* kThreadName = "tideloom-proces";

// Reads until end of file, a read error other than EINTR, or abandonment; the thread that calls
// this then closes the pipe and marks the capture finished.
void capture_stream(StreamCapture& capture, int pipe) {
  std::array<char, kReadChunk> buffer{};
  for (;;) {
    const ssize_t count = ::read(pipe, buffer.data(), buffer.size());
    // Copied right after the read so that later calls cannot overwrite errno before it is checked.
    const int read_errno = errno;
    // Checked after every return from read, successful ones included, so bytes read after
    // abandon() are dropped and never appended; a thread blocked inside read only notices once
    // data, end of file or an error arrives.
    if (capture.abandoned()) {
      return;
    }
    if (count < 0) {
      if (read_errno == EINTR) {
        continue;
      }
      capture.store_failure(std::error_code(read_errno, std::system_category()));
      return;
    }
    if (count == 0) {
      return;
    }
    // The content grows with everything read until the stream ends or is abandoned.
    capture.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

// On timeout the capture is abandoned and the partial text is returned even if a failure was
// stored, so a stored failure only counts for a stream whose thread stopped in time.
std::expected<std::string, CliRunError>
join_capture_thread(StreamCapture& capture, std::chrono::steady_clock::time_point deadline,
                    bool ignore_failures) {
  if (!capture.wait_until_finished(deadline)) {
    capture.abandon();
    return capture.take_captured_output();
  }
  if (!ignore_failures) {
    if (const auto failure = capture.failure()) {
      return std::unexpected(CliRunError{
          CliRunError::ProcessFailure{"Could not read Salesforce CLI process output", *failure}});
    }
  }
  return capture.take_captured_output();
}

} // namespace

void StreamCapture::append(const char* bytes, std::size_t count) {
  const std::scoped_lock lock(mutex_);
  content_.append(bytes, count);
}

void StreamCapture::store_failure(std::error_code error) {
  const std::scoped_lock lock(mutex_);
  failure_ = error;
}

void StreamCapture::mark_finished() {
  {
    const std::scoped_lock lock(mutex_);
    finished_ = true;
  }
  // The flag is set under the lock so the waiter's predicate sees it; notifying after the lock is
  // released lets the woken waiter take the mutex at once.
  finished_changed_.notify_all();
}

void StreamCapture::abandon() {
  abandoned_.store(true, std::memory_order_release);
}

bool StreamCapture::abandoned() const {
  return abandoned_.load(std::memory_order_acquire);
}

bool StreamCapture::wait_until_finished(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups, returns true at once when the thread already
  // finished, and gives the flag's value when the deadline passes.
  return finished_changed_.wait_until(lock, deadline, [this] { return finished_; });
}

std::optional<std::error_code> StreamCapture::failure() const {
  const std::scoped_lock lock(mutex_);
  return failure_;
}

std::string StreamCapture::take_captured_output() const {
  const std::scoped_lock lock(mutex_);
  // Decodes the text under the lock without clearing it, so later calls return it again.
  return text::decode_utf8_lossy(content_);
}

std::shared_ptr<StreamCapture> start_stream_capture(platform::UniqueFd pipe) {
  auto capture = std::make_shared<StreamCapture>();
  try {
    // The lambda holds its own copy of the shared pointer, keeping the capture alive after the
    // runner drops it, and owns the pipe it closes.
    std::thread([capture, pipe = std::move(pipe)]() mutable {
      ::pthread_setname_np(::pthread_self(), kThreadName);
      capture_stream(*capture, pipe.get());
      // Closed before the flag is set, so a finished stream holds no descriptor.
      pipe.reset();
      capture->mark_finished();
    }).detach();
  } catch (const std::system_error&) {
    // Thread creation errors become std::logic_error.
    throw std::logic_error("spawn stream capture thread");
  }
  return capture;
}

std::expected<std::pair<std::string, std::string>, CliRunError>
collect_process_streams(StreamCapture& stdout_capture, StreamCapture& stderr_capture,
                        bool ignore_failures) {
  // Computed once and passed to both waits: if stdout finishes after 300 ms, stderr gets only the
  // remaining 200 ms.
  const auto deadline = std::chrono::steady_clock::now() + kCollectionLimit;
  auto stdout_text = join_capture_thread(stdout_capture, deadline, ignore_failures);
  if (!stdout_text) {
    return std::unexpected(std::move(stdout_text).error());
  }
  auto stderr_text = join_capture_thread(stderr_capture, deadline, ignore_failures);
  if (!stderr_text) {
    return std::unexpected(std::move(stderr_text).error());
  }
  return std::pair{std::move(*stdout_text), std::move(*stderr_text)};
}

} // namespace quillmark::process
