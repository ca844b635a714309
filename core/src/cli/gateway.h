// The single road to the Salesforce CLI: runs one `sf` command with "--json", redacts its
// output, logs the run and answers repeated read-only commands from the response cache.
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

#include "cli/cli_response.h"
#include "cli/cli_response_cache.h"
#include "concurrency/cancellation_probe.h"
#include "process/process_runner.h"
#include "process/run_error.h"

namespace quillmark::logging {
class SessionLogger;
} // namespace quillmark::logging

namespace quillmark::cli {

// What a command that answers in text (not JSON) printed.
struct CliTextOutput {
  // As printed: the caller reads the answer from it and never logs or shows it whole.
  std::string stdout;
  // Passed through `sanitize_cli_output`: it may be logged and shown.
  std::string stderr;
  // -1 when a signal ended the process or it was stopped at its time-out.
  std::int32_t exit_code = 0;
  bool timed_out = false;
};

// Immutable once built and shared by every service that talks to Salesforce; any number of
// threads may run commands through it at once. It judges nothing: a command the CLI reports
// as failed comes back as a response for `interpret_cli_envelope`.
class CliGateway {
 public:
  // Starts with a disabled session logger and a fresh, disabled cache of its own.
  CliGateway(std::string sf_program, std::shared_ptr<const process::ProcessRunner> runner);

  // `arguments` are the command's words and flags without the program; "--json" is appended
  // unless one of them already is exactly "--json". `environment` is added to the child's
  // environment; a command with extra environment never touches the cache.
  std::expected<CliResponse, process::CliRunError>
  run_json_command(const std::vector<std::string>& arguments,
                   const std::optional<std::filesystem::path>& working_directory,
                   std::chrono::nanoseconds timeout, const concurrency::CancellationProbe& probe,
                   const process::EnvironmentVariables& environment = {}) const;

  // For commands that print text: nothing is appended to `arguments`, and the response cache
  // is never asked nor filled (these commands change org data). The run is logged as every
  // other; only cancellation and a process that cannot be run or read are failures.
  std::expected<CliTextOutput, process::CliRunError>
  run_text_command(const std::vector<std::string>& arguments, std::chrono::nanoseconds timeout,
                   const concurrency::CancellationProbe& probe,
                   const process::EnvironmentVariables& environment) const;

  // One failure record in the session log, for a problem that does not fail the command.
  void log_failure(std::string_view message) const;

  const std::string& sf_program() const { return sf_program_; }

  friend CliGateway gateway_with_session_logger(CliGateway gateway,
                                                std::shared_ptr<logging::SessionLogger> logger);
  friend CliGateway gateway_with_response_cache(CliGateway gateway,
                                                std::shared_ptr<CliResponseCache> cache);

 private:
  std::string sf_program_;
  std::shared_ptr<const process::ProcessRunner> runner_;
  std::shared_ptr<logging::SessionLogger> session_logger_;
  std::shared_ptr<CliResponseCache> response_cache_;
};

// Builder steps of the composition root: each replaces one member and returns the gateway.
CliGateway gateway_with_session_logger(CliGateway gateway,
                                       std::shared_ptr<logging::SessionLogger> logger);
CliGateway gateway_with_response_cache(CliGateway gateway, std::shared_ptr<CliResponseCache> cache);

} // namespace quillmark::cli
