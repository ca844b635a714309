// The single road to the Salesforce CLI: runs one `sf` command with "--json", redacts its
// output, logs the run and answers repeated read-only commands from the response cache.
#include "cli/gateway.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/cli_command_log.h"
#include "cli/prerequisite.h"
#include "cli/secret_redaction.h"
#include "logging/session_logger.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

// Matched against whole arguments only, so only an argument that is exactly this text stops
// "--json" from being appended.
constexpr std::string_view kJsonFlag = "--json";

// A clean success is kept for later askers. "sf version" answers without a status, so its
// answer is kept when it passes the version check instead.
bool is_storable_answer(const std::vector<std::string>& arguments, const CliResponse& response) {
  // Only an argument list of exactly ["version"] takes this path; "version" with any flag falls to
  // the status rule below. A version answer without parsed JSON is never kept.
  if (arguments.size() == 1 && arguments[0] == "version") {
    return response.json != nullptr && !version_answer_fault(response);
  }
  return is_clean_cli_success(response);
}

// What is known about a run once the process has been started.
struct RunRecord {
  // Points at the full command, program first, owned by the calling function; log_run drops that
  // first element so the program path is not logged as part of the command.
  const std::vector<std::string>* arguments;
  logging::CliCommandStart started;
  std::chrono::nanoseconds duration;
  std::optional<std::int32_t> exit_code;
  std::uint64_t stdout_bytes = 0;
  std::uint64_t stderr_bytes = 0;
  bool timed_out = false;
};

// Builds one session-log entry from the record; the full argument list goes in only at the
// Detailed log level, and the error text is added only when an error is passed.
void log_run(logging::SessionLogger& logger, const RunRecord& run,
             const std::optional<process::CliRunError>& error) {
  const std::span<const std::string> arguments{*run.arguments};
  const std::span<const std::string> after_program = arguments.subspan(1);
  logging::CliLogEntry entry;
  entry.command = cli_log_command_text(after_program);
  entry.exit_code = run.exit_code;
  entry.duration = run.duration;
  entry.argv =
      cli_log_arguments(after_program, logger.current_log_level() == logging::LogLevel::Detailed);
  entry.org = cli_log_org(after_program);
  entry.stdout_bytes = run.stdout_bytes;
  entry.stderr_bytes = run.stderr_bytes;
  if (error) {
    entry.error = process::cli_run_error_text(*error);
  }
  entry.timed_out = run.timed_out;
  logger.log_cli_command(run.started, std::move(entry));
}

// Runs the command and records how it went; a run that could not start is logged here.
process::ProcessResult
run_recorded(const process::ProcessRunner& runner, logging::SessionLogger& logger,
             const std::vector<std::string>& command,
             const std::optional<std::filesystem::path>& working_directory,
             std::chrono::nanoseconds timeout, const concurrency::CancellationProbe& probe,
             const process::EnvironmentVariables& environment, RunRecord& run) {
  // The logger's start marker is taken before the process runs, and the duration is measured on
  // the steady clock, which wall-clock changes do not move.
  run.started = logger.cli_command_started();
  const auto started = std::chrono::steady_clock::now();
  process::ProcessResult output =
      runner.run_process_with_env(command, working_directory, timeout, probe, environment);
  run.duration = std::chrono::steady_clock::now() - started;
  // A run that failed to start or be read has no exit code or byte counts; it is logged here, so
  // callers return this error without logging again.
  if (!output) {
    log_run(logger, run, output.error());
    return output;
  }
  // On success nothing is logged yet: the caller still decides whether the output is a failure
  // (cancelled, blank or malformed JSON) and logs once with that outcome.
  run.exit_code = output->exit_code;
  run.stdout_bytes = output->stdout.size();
  run.stderr_bytes = output->stderr.size();
  run.timed_out = output->timed_out;
  return output;
}

} // namespace

CliGateway::CliGateway(std::string sf_program, std::shared_ptr<const process::ProcessRunner> runner)
    : sf_program_{std::move(sf_program)}, runner_{std::move(runner)},
      session_logger_{logging::new_disabled_session_logger()}, response_cache_{
                                                                   new_cli_response_cache()} {}

// Takes the gateway by value and moves the new logger in; copies of a gateway share their logger
// and cache through the shared pointers.
CliGateway gateway_with_session_logger(CliGateway gateway,
                                       std::shared_ptr<logging::SessionLogger> logger) {
  gateway.session_logger_ = std::move(logger);
  return gateway;
}

CliGateway gateway_with_response_cache(CliGateway gateway,
                                       std::shared_ptr<CliResponseCache> cache) {
  gateway.response_cache_ = std::move(cache);
  return gateway;
}

std::expected<CliResponse, process::CliRunError>
CliGateway::run_json_command(const std::vector<std::string>& arguments,
                             const std::optional<std::filesystem::path>& working_directory,
                             std::chrono::nanoseconds timeout,
                             const concurrency::CancellationProbe& probe,
                             const process::EnvironmentVariables& environment) const {
  // Checked before the cache, so a cancelled caller is refused even for a command whose answer is
  // cached; nothing is logged because nothing ran.
  if (probe.is_cancelled()) {
    return std::unexpected(process::CliRunError{
        process::CliRunError::Cancelled{"Salesforce CLI command was cancelled before start"}});
  }
  // Extra environment changes what the CLI does (the browser login), so such runs are never
  // answered from, nor stored in, the cache.
  const bool may_cache = environment.empty();
  if (may_cache) {
    // The key is the program, the caller's arguments before "--json" is appended, and the working
    // directory, the same key later used when storing.
    if (auto cached = lookup_cached_cli_response(*response_cache_, sf_program_, arguments,
                                                 working_directory)) {
      return std::move(*cached);
    }
  }

  std::vector<std::string> command;
  // Room for the program plus a possibly appended "--json".
  command.reserve(arguments.size() + 2);
  command.push_back(sf_program_);
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (std::ranges::find(arguments, kJsonFlag) == arguments.end()) {
    command.emplace_back(kJsonFlag);
  }

  // Only the argument pointer and an unset exit code are given here; run_recorded fills the start
  // marker, duration, byte counts and time-out flag.
  RunRecord run{&command, {}, {}, std::nullopt};
  process::ProcessResult output = run_recorded(*runner_, *session_logger_, command,
                                               working_directory, timeout, probe, environment, run);
  // Already logged by run_recorded.
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }

  // Every later failure goes through here, so each run of this method leaves one log entry
  // carrying the error that ended it.
  const auto fail = [&](process::CliRunError error) {
    log_run(*session_logger_, run, error);
    return std::unexpected(std::move(error));
  };
  // A cancellation that arrives while the process runs discards whatever it printed, even a
  // complete answer.
  if (probe.is_cancelled()) {
    return fail(process::CliRunError{
        process::CliRunError::Cancelled{"Salesforce CLI command was cancelled"}});
  }
  // Redacted before any check so every failure below carries only redacted text.
  std::string redacted_stdout = sanitize_cli_output(output->stdout);
  std::string redacted_stderr = sanitize_cli_output(output->stderr);
  // Blank output is a NoJson failure whatever the exit code; the time-out flag travels with it so
  // callers can tell a run stopped at its limit.
  if (text::trim_white_space(output->stdout).empty()) {
    return fail(process::CliRunError{
        process::CliRunError::NoJson{std::move(redacted_stdout), std::move(redacted_stderr),
                                     output->exit_code, output->timed_out}});
  }
  // Parsed from the unredacted text: callers need the real ids and names, and the JSON value
  // never reaches a log or a message whole.
  auto parsed = json::parse_json_located(output->stdout);
  // The parse error's line and column are kept so the failure can point into the printed output.
  if (!parsed) {
    return fail(process::CliRunError{process::CliRunError::MalformedJson{
        parsed.error().line, parsed.error().column, std::move(redacted_stdout),
        std::move(redacted_stderr), output->exit_code, output->timed_out}});
  }
  // Logged as a success even when the CLI's own JSON reports a failure; judging the envelope is
  // left to the caller.
  log_run(*session_logger_, run, std::nullopt);
  CliResponse response{std::move(redacted_stdout), std::move(redacted_stderr),
                       std::make_shared<const json::Json>(std::move(*parsed)), output->exit_code,
                       output->timed_out};
  // A response run with extra environment or without a storable answer is returned but not stored,
  // so the next identical request runs the CLI again.
  if (may_cache && is_storable_answer(arguments, response)) {
    store_cached_cli_response(*response_cache_, sf_program_, arguments, working_directory,
                              response);
  }
  return response;
}

std::expected<CliTextOutput, process::CliRunError>
CliGateway::run_text_command(const std::vector<std::string>& arguments,
                             std::chrono::nanoseconds timeout,
                             const concurrency::CancellationProbe& probe,
                             const process::EnvironmentVariables& environment) const {
  // Same early cancellation as the JSON path; there is no cache to consult first.
  if (probe.is_cancelled()) {
    return std::unexpected(process::CliRunError{
        process::CliRunError::Cancelled{"Salesforce CLI command was cancelled before start"}});
  }
  std::vector<std::string> command;
  // Room for the program plus the caller's arguments; nothing else is added.
  command.reserve(arguments.size() + 1);
  command.push_back(sf_program_);
  command.insert(command.end(), arguments.begin(), arguments.end());

  RunRecord run{&command, {}, {}, std::nullopt};
  // Text commands always run without a working directory.
  process::ProcessResult output = run_recorded(*runner_, *session_logger_, command, std::nullopt,
                                               timeout, probe, environment, run);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  // A cancellation during the run discards the output and is logged as the run's error.
  if (probe.is_cancelled()) {
    process::CliRunError cancelled{
        process::CliRunError::Cancelled{"Salesforce CLI command was cancelled"}};
    log_run(*session_logger_, run, cancelled);
    return std::unexpected(std::move(cancelled));
  }
  log_run(*session_logger_, run, std::nullopt);
  // Only stderr goes through sanitize_cli_output here; stdout is moved out as printed.
  return CliTextOutput{std::move(output->stdout), sanitize_cli_output(output->stderr),
                       output->exit_code, output->timed_out};
}

// Writes to the same session logger as the command runs, so the record sits among their entries.
void CliGateway::log_failure(std::string_view message) const {
  session_logger_->log_failure(message);
}

} // namespace quillmark::cli
