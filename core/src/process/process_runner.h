// The one road to external programs (`sf`, `git`): a child process with a time-out and
// cooperative cancellation, its whole output captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "process/run_error.h"
#include "process/spawn.h"

namespace quillmark::process {

struct ProcessOutput {
  // Both streams decoded as UTF-8, each invalid sequence replaced by U+FFFD.
  std::string stdout;
  std::string stderr;
  // The exit status (0 to 255) of a child that ended by itself; -1 when a signal ended it or
  // its final status could not be read.
  std::int32_t exit_code = 0;
  // True when the runner stopped the child because the time-out was reached.
  bool timed_out = false;
};

using ProcessResult = std::expected<ProcessOutput, CliRunError>;

// Blocks the calling thread until the run ends; runs on different threads are independent.
// A non-zero exit code and a time-out are results, not errors: the caller interprets them.
// Fails with `Cancelled` ("Salesforce CLI process was cancelled before start" or "... was
// cancelled") or `ProcessFailure` ("Could not start Salesforce CLI process: {}", "Could not read
// Salesforce CLI process output"). An empty command is a broken invariant (std::logic_error).
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  virtual ProcessResult run_process(const std::vector<std::string>& command,
                                    const std::optional<std::filesystem::path>& working_directory,
                                    std::chrono::nanoseconds timeout,
                                    const concurrency::CancellationProbe& probe) const = 0;

  // The same with `environment` added after the inherited and the two fixed variables.
  virtual ProcessResult
  run_process_with_env(const std::vector<std::string>& command,
                       const std::optional<std::filesystem::path>& working_directory,
                       std::chrono::nanoseconds timeout,
                       const concurrency::CancellationProbe& probe,
                       const EnvironmentVariables& environment) const = 0;
};

// The runner of real child processes; it has no state, so one instance serves everyone.
std::shared_ptr<ProcessRunner> make_system_process_runner();

} // namespace quillmark::process
