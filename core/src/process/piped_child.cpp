// Talking to a long-lived child through pipes, never blocking past a deadline.
#include "process/piped_child.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "process/process_group.h"
#include "process/spawn.h"

namespace quillmark::process {
namespace {

// Upper bound of one poll, so cancellation and the deadline are checked at least every 50 ms while
// a pipe stays idle.
constexpr auto kPipedPollSlice = std::chrono::milliseconds(50);
// How long a finished child may take to print its last error lines after it ended.
constexpr auto kPipedStderrGrace = std::chrono::milliseconds(500);
// Largest single read; fill returns after one successful read, so at most this much is appended
// per call.
constexpr std::size_t kPipedReadChunk = 65536;

bool set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A write into the input of a child that has gone raises SIGPIPE, which kills a process that
// has not ignored it (a test or a benchmark program): the signal is blocked on this thread
// for the write and a SIGPIPE it raised is taken back before the mask is restored.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // Standard signals do not queue: a SIGPIPE already pending would merge with a new one, so the
    // destructor takes one back only when none was pending here.
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  ~SigpipeHeld() {
    if (raised_ && !was_pending_) {
      const timespec no_wait{};
      // A zero timeout makes sigtimedwait consume the pending SIGPIPE without waiting; only EINTR
      // repeats it.
      while (::sigtimedwait(&pipe_signal_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void note_raised() { raised_ = true; }

 private:
  sigset_t pipe_signal_{};
  sigset_t previous_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

} // namespace

std::expected<std::unique_ptr<PipedChild>, int>
PipedChild::start(const std::vector<std::string>& command,
                  const std::optional<std::filesystem::path>& working_directory) {
  // The child gets a pipe for standard input, and the empty list adds no variables past the
  // inherited and fixed ones.
  auto spawned = spawn_child_process(command, working_directory, {}, ChildInput::Pipe);
  if (!spawned) {
    return std::unexpected(spawned.error());
  }
  auto child = std::make_unique<PipedChild>(std::move(*spawned));
  // Both pipes become non-blocking so no read or write stalls; waiting is left to await, which
  // honours the deadline. On failure the child is destroyed here, and its destructor stops and
  // reaps it.
  if (!set_non_blocking(child->input_.get()) || !set_non_blocking(child->output_.get())) {
    return std::unexpected(errno);
  }
  return child;
}

// Standard error is drained on its own thread from construction on, so a chatty child cannot fill
// that pipe and stall.
PipedChild::PipedChild(SpawnedChild spawned)
    : child_(spawned.pid), input_(std::move(spawned.stdin_pipe)),
      output_(std::move(spawned.stdout_pipe)),
      errors_(start_stream_capture(std::move(spawned.stderr_pipe))) {}

PipedChild::~PipedChild() {
  (void)finish(std::chrono::steady_clock::now() + kPipedStderrGrace);
}

std::expected<void, PipeFailure> PipedChild::await(int fd, short events,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   const concurrency::CancellationProbe& probe) {
  for (;;) {
    if (probe.is_cancelled()) {
      return std::unexpected(PipeFailure::Cancelled);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(PipeFailure::TimedOut);
    }
    // The last slice shrinks to the time left; rounding up to whole milliseconds keeps a remainder
    // below 1 ms from polling with a zero timeout in a busy loop.
    const auto slice = std::min<std::chrono::nanoseconds>(deadline - now, kPipedPollSlice);
    pollfd watched{fd, events, 0};
    const int ready = ::poll(
        &watched, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (ready < 0 && errno != EINTR) {
      return std::unexpected(PipeFailure::Closed);
    }
    // Readiness includes error and hang-up conditions; the caller's next read or write reports
    // them.
    if (ready > 0) {
      return {};
    }
  }
}

std::expected<void, PipeFailure>
PipedChild::write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                      const concurrency::CancellationProbe& probe) {
  // After finish has reset the descriptor this reports Closed at once.
  if (input_.get() < 0) {
    return std::unexpected(PipeFailure::Closed);
  }
  SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t written = ::write(input_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // The pipe is full: wait for room, then retry with the bytes still unwritten.
    if (written < 0 && errno == EAGAIN) {
      if (auto ready = await(input_.get(), POLLOUT, deadline, probe); !ready) {
        return ready;
      }
      continue;
    }
    // EPIPE means the child's read end is gone and this write raised SIGPIPE, which the guard then
    // takes back.
    if (written < 0 && errno == EPIPE) {
      held.note_raised();
    }
    return std::unexpected(PipeFailure::Closed);
  }
  return {};
}

std::expected<void, PipeFailure> PipedChild::fill(std::chrono::steady_clock::time_point deadline,
                                                  const concurrency::CancellationProbe& probe) {
  if (output_.get() < 0) {
    return std::unexpected(PipeFailure::Closed);
  }
  // Consumed bytes are dropped before reading, so the buffer holds only unread data plus one new
  // chunk; read_line's search offset stays valid because consumed_ becomes 0.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  std::array<char, kPipedReadChunk> chunk{};
  for (;;) {
    const ssize_t count = ::read(output_.get(), chunk.data(), chunk.size());
    if (count > 0) {
      buffer_.append(chunk.data(), static_cast<std::size_t>(count));
      bytes_read_ += static_cast<std::uint64_t>(count);
      return {};
    }
    // End of file: every writer of the output pipe has closed it.
    if (count == 0) {
      return std::unexpected(PipeFailure::Closed);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN) {
      return std::unexpected(PipeFailure::Closed);
    }
    if (auto ready = await(output_.get(), POLLIN, deadline, probe); !ready) {
      return ready;
    }
  }
}

std::expected<std::string, PipeFailure>
PipedChild::read_line(std::chrono::steady_clock::time_point deadline,
                      const concurrency::CancellationProbe& probe) {
  // Bytes after `consumed_` already searched for the line feed.
  std::size_t scanned = 0;
  for (;;) {
    // Searching resumes past bytes already checked. Example: buffer "abc\nde" with consumed_ 4 has
    // no line feed, so scanned becomes 2; fill drops the 4 consumed bytes and appends "f\n",
    // giving "def\n", and the search from 0 + 2 finds the line feed at 3, returning "def" with
    // consumed_ 4.
    const std::size_t end = buffer_.find('\n', consumed_ + scanned);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(consumed_, end - consumed_);
      consumed_ = end + 1;
      return line;
    }
    scanned = buffer_.size() - consumed_;
    if (auto filled = fill(deadline, probe); !filled) {
      return std::unexpected(filled.error());
    }
  }
}

std::expected<void, PipeFailure>
PipedChild::read_some(std::string& into, std::chrono::steady_clock::time_point deadline,
                      const concurrency::CancellationProbe& probe) {
  // Only an empty buffer triggers a read; otherwise the buffered rest is handed over without
  // touching the pipe.
  if (consumed_ == buffer_.size()) {
    if (auto filled = fill(deadline, probe); !filled) {
      return filled;
    }
  }
  into.append(buffer_, consumed_);
  consumed_ = buffer_.size();
  return {};
}

std::expected<void, PipeFailure>
PipedChild::read_exactly(std::size_t count, std::string& into,
                         std::chrono::steady_clock::time_point deadline,
                         const concurrency::CancellationProbe& probe) {
  into.reserve(into.size() + count);
  while (count > 0) {
    if (consumed_ == buffer_.size()) {
      if (auto filled = fill(deadline, probe); !filled) {
        return filled;
      }
    }
    // Takes what is buffered, up to what is still owed: with 10 owed and 4 buffered it takes 4 and
    // fills again for the other 6.
    const std::size_t taken = std::min(count, buffer_.size() - consumed_);
    into.append(buffer_, consumed_, taken);
    consumed_ += taken;
    count -= taken;
  }
  return {};
}

PipedChildEnd PipedChild::finish(std::chrono::steady_clock::time_point deadline) {
  // The cached end makes repeated calls, the destructor's included, return the first answer
  // without touching the reaped child.
  if (end_) {
    return *end_;
  }
  // Without input the child ends by itself; without a reader for its output it cannot hang
  // on a full pipe either.
  input_.reset();
  output_.reset();
  PipedChildEnd end;
  // Polls every 5 ms; a failed query or the deadline stops the group and reaps the child, leaving
  // exit_code at -1.
  for (;;) {
    const auto state = child_.try_wait();
    if (state && *state) {
      end.exit_code = exit_code_of_wait_status(**state);
      break;
    }
    if (!state || std::chrono::steady_clock::now() >= deadline) {
      terminate_process_group(child_);
      (void)child_.wait();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  (void)errors_->wait_until_finished(std::chrono::steady_clock::now() + kPipedStderrGrace);
  // The capture may still be reading when that wait ends; what it holds so far is taken and the
  // record abandoned so its thread stops at its next read.
  end.stderr = errors_->take_captured_output();
  errors_->abandon();
  end_ = end;
  return end;
}

} // namespace quillmark::process
