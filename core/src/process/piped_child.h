// A long-lived child process served through its standard input: requests are written and the
// answers read while it runs, with a deadline and cancellation on every exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "platform/unique_fd.h"
#include "process/child_process.h"
#include "process/spawn.h"
#include "process/stream_capture.h"

namespace quillmark::process {

enum class PipeFailure : std::uint8_t {
  // The child closed its end (it ended or failed); what it said is in its standard error.
  Closed,
  TimedOut,
  Cancelled,
};

// The end of a child: its exit code (-1 after a signal or a forced stop) and its standard error.
struct PipedChildEnd {
  std::int32_t exit_code = -1;
  std::string stderr;
};

// Owns the child from start to reaping: its own process group, standard error drained on a
// thread of its own so a chatty child never blocks, and on every way out (an exception
// included) the group is stopped and the child reaped. One thread uses an instance at a time.
class PipedChild {
 public:
  // Fails with the errno of the step that failed, as `spawn_child_process` does.
  static std::expected<std::unique_ptr<PipedChild>, int>
  start(const std::vector<std::string>& command,
        const std::optional<std::filesystem::path>& working_directory);

  explicit PipedChild(SpawnedChild spawned);
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild();

  std::expected<void, PipeFailure> write_all(std::string_view bytes,
                                             std::chrono::steady_clock::time_point deadline,
                                             const concurrency::CancellationProbe& probe);
  // The bytes up to the next line feed (which is consumed, not returned).
  std::expected<std::string, PipeFailure> read_line(std::chrono::steady_clock::time_point deadline,
                                                    const concurrency::CancellationProbe& probe);
  // The next bytes of the child's output (those already buffered, else what one read brings),
  // appended to `into`: a caller that bounds what it keeps reads output of any length piece by
  // piece.
  std::expected<void, PipeFailure> read_some(std::string& into,
                                             std::chrono::steady_clock::time_point deadline,
                                             const concurrency::CancellationProbe& probe);
  // Exactly `count` bytes appended to `into`.
  std::expected<void, PipeFailure> read_exactly(std::size_t count, std::string& into,
                                                std::chrono::steady_clock::time_point deadline,
                                                const concurrency::CancellationProbe& probe);
  // Closes the child's input and waits until `deadline` for it to end; a child still running
  // then is stopped with its group. Called once; later calls answer the same end.
  PipedChildEnd finish(std::chrono::steady_clock::time_point deadline);

  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  // Waits until the descriptor is ready for `events`; false with the failure otherwise.
  std::expected<void, PipeFailure> await(int fd, short events,
                                         std::chrono::steady_clock::time_point deadline,
                                         const concurrency::CancellationProbe& probe);
  std::expected<void, PipeFailure> fill(std::chrono::steady_clock::time_point deadline,
                                        const concurrency::CancellationProbe& probe);

  ChildProcess child_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  std::shared_ptr<StreamCapture> errors_;
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::optional<PipedChildEnd> end_;
};

} // namespace quillmark::process
