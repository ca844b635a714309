// The child-process runner: start, poll for cancellation, exit and time-out, stop the group,
// collect the output.
#include "process/process_runner.h"

#include <stdexcept>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/io_error.h"
#include "process/child_process.h"
#include "process/process_group.h"
#include "process/stream_capture.h"

namespace quillmark::process {

namespace {

// How often the loop checks cancellation, exit and time-out; a time-out is noticed up to about 50
// ms late.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

CliRunError cancelled(const char* message) {
  return CliRunError{CliRunError::Cancelled{message}};
}

// Wraps the errno as a system-category error_code beside the display text.
CliRunError process_failure(std::string message, int errnum) {
  return CliRunError{CliRunError::ProcessFailure{std::move(message),
                                                 std::error_code(errnum, std::system_category())}};
}

// Capture threads are never joined; marking both records abandoned on every way out makes a
// thread that still reads (a grandchild holds the pipe) drop its data and stop at its next read.
class AbandonOnExit {
 public:
  // Holds references only; both captures are owned by shared pointers declared before it, so they
  // outlive it.
  AbandonOnExit(StreamCapture& first, StreamCapture& second) : first_(first), second_(second) {}
  AbandonOnExit(const AbandonOnExit&) = delete;
  AbandonOnExit& operator=(const AbandonOnExit&) = delete;
  ~AbandonOnExit() {
    first_.abandon();
    second_.abandon();
  }

 private:
  StreamCapture& first_;
  StreamCapture& second_;
};

ProcessResult run_child_process(const std::vector<std::string>& command,
                                const std::optional<std::filesystem::path>& working_directory,
                                std::chrono::nanoseconds timeout,
                                const concurrency::CancellationProbe& probe,
                                const EnvironmentVariables& environment) {
  // Checked before any work: spawning takes the first word as the program to run.
  if (command.empty()) {
    throw std::logic_error("Process command must not be empty");
  }
  // A run cancelled before it starts never spawns anything.
  if (probe.is_cancelled()) {
    return std::unexpected(cancelled("Salesforce CLI process was cancelled before start"));
  }
  auto spawned = spawn_child_process(command, working_directory, environment);
  if (!spawned) {
    return std::unexpected(process_failure(fmt::format("Could not start Salesforce CLI process: {}",
                                                       platform::os_error_text(spawned.error())),
                                           spawned.error()));
  }
  // Wrapping the pid at once means an exception from here on kills and reaps the child in
  // ChildProcess's destructor.
  ChildProcess child(spawned->pid);
  // Capture starts before the loop so a child writing a lot never blocks on a full pipe while the
  // loop waits for it to exit.
  const std::shared_ptr<StreamCapture> stdout_capture =
      start_stream_capture(std::move(spawned->stdout_pipe));
  const std::shared_ptr<StreamCapture> stderr_capture =
      start_stream_capture(std::move(spawned->stderr_pipe));
  const AbandonOnExit abandon_on_exit(*stdout_capture, *stderr_capture);

  const auto start = std::chrono::steady_clock::now();
  std::int32_t exit_code = -1;
  bool timed_out = false;
  for (;;) {
    // On cancellation the group is stopped and reaped; the streams are still collected with the
    // time-out tolerance, but their contents are dropped.
    if (probe.is_cancelled()) {
      terminate_process_group(child);
      (void)child.wait();
      (void)collect_process_streams(*stdout_capture, *stderr_capture, true);
      return std::unexpected(cancelled("Salesforce CLI process was cancelled"));
    }
    const auto state = child.try_wait();
    // A failed status query carries waitpid's errno into the ProcessFailure.
    if (!state) {
      terminate_process_group(child);
      (void)child.wait();
      return std::unexpected(
          process_failure("Could not read Salesforce CLI process output", state.error()));
    }
    if (*state) {
      exit_code = exit_code_of_wait_status(**state);
      break;
    }
    // Elapsed time since start on the steady clock: with a 2 s timeout the first check at or after
    // 2 s stops the child.
    if (std::chrono::steady_clock::now() - start >= timeout) {
      terminate_process_group(child);
      const auto status = child.wait();
      // Ended by the stop, the child usually reports a signal and so -1; a child that exited by
      // itself on SIGTERM keeps its own code.
      exit_code = status ? exit_code_of_wait_status(*status) : -1;
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }

  // After a time-out the pipes may break as the group dies; what was read still counts.
  auto streams = collect_process_streams(*stdout_capture, *stderr_capture, timed_out);
  if (!streams) {
    return std::unexpected(std::move(streams).error());
  }
  // The captures' two strings become stdout and stderr in that order.
  return ProcessOutput{std::move(streams->first), std::move(streams->second), exit_code, timed_out};
}

class SystemProcessRunner final : public ProcessRunner {
 public:
  // No extra variables: the child sees the inherited environment plus the fixed ones.
  ProcessResult run_process(const std::vector<std::string>& command,
                            const std::optional<std::filesystem::path>& working_directory,
                            std::chrono::nanoseconds timeout,
                            const concurrency::CancellationProbe& probe) const override {
    return run_child_process(command, working_directory, timeout, probe, {});
  }

  ProcessResult run_process_with_env(const std::vector<std::string>& command,
                                     const std::optional<std::filesystem::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe,
                                     const EnvironmentVariables& environment) const override {
    return run_child_process(command, working_directory, timeout, probe, environment);
  }
};

} // namespace

// A new instance per call; having no state, any instance behaves the same.
std::shared_ptr<ProcessRunner> make_system_process_runner() {
  return std::make_shared<SystemProcessRunner>();
}

} // namespace quillmark::process
