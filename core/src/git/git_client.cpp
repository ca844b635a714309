// Running git in one argument frame, logging each run, and the texts of failed runs.
#include "git/git_client.h"

#include <array>

#include <fmt/format.h>

#include "git/sanitize.h"
#include "process/piped_child.h"
#include "text/case_mapping.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

// Failure texts are cut to this many scalar values as the last step of `describe_git_failure`, so
// the limit applies to the sanitised, shortened text.
constexpr std::size_t kFailureMessageMaxScalarValues = 2048;

// The probe of the runs no request cancels: such a repository step either finishes or times out.
class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Only a cancelled runner keeps its own kind. Any other runner failure is reported as a spawn
// failure, which `repository_error_from_run` turns into the git-unavailable error.
GitRunError git_run_error_from_runner(const process::CliRunError& error) {
  if (error.is_cancelled()) {
    return git_cancelled();
  }
  return {GitRunErrorKind::SpawnFailure, "Could not start the git process."};
}

// Fills only the command, duration and argv; callers add exit code, byte counts, time-out flag and
// error text before logging.
logging::CliLogEntry log_entry_for(std::string command, std::chrono::nanoseconds elapsed,
                                   std::vector<std::string> argv) {
  logging::CliLogEntry entry;
  entry.command = std::move(command);
  entry.duration = elapsed;
  entry.argv = std::move(argv);
  return entry;
}

} // namespace

// With no logger, a default start value is used, and `log_git_entry` then drops the entry anyway.
logging::CliCommandStart git_command_started(const GitClient& client) {
  return client.logger ? client.logger->cli_command_started() : logging::CliCommandStart{};
}

void log_git_entry(const GitClient& client, logging::CliCommandStart started,
                   logging::CliLogEntry entry) {
  if (client.logger) {
    client.logger->log_cli_command(started, std::move(entry));
  }
}

// Arguments are kept only at the detailed level, each sanitised and with paths under `directory`
// shortened. At other levels argv stays empty and only the command name is logged.
logging::CliLogEntry git_log_entry(const GitClient& client, const std::filesystem::path& directory,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::nanoseconds elapsed) {
  std::vector<std::string> logged_arguments;
  if (client.logger && client.logger->current_log_level() == logging::LogLevel::Detailed) {
    for (const std::string& argument : arguments) {
      logged_arguments.push_back(shorten_path_in_text(sanitize_git_text(argument), directory));
    }
  }
  return log_entry_for(describe_command_for_log(client.program, arguments), elapsed,
                       std::move(logged_arguments));
}

std::string git_run_error_text(const GitRunError& error) {
  return error.message;
}

GitRunError git_timed_out() {
  return {GitRunErrorKind::TimeOut, "The git command timed out."};
}

GitRunError git_cancelled() {
  return {GitRunErrorKind::Cancelled, "The git command was cancelled."};
}

// The disabled logger gives the logging calls a target from the start. The program name and both
// time-outs keep their defaults.
GitClient new_git_command(std::shared_ptr<const process::ProcessRunner> runner) {
  GitClient client;
  client.runner = std::move(runner);
  client.logger = logging::new_disabled_session_logger();
  return client;
}

GitClient git_with_session_logger(GitClient client,
                                  std::shared_ptr<logging::SessionLogger> logger) {
  client.logger = std::move(logger);
  return client;
}

// For example, directory /repo and arguments {"status"} give {"git", "-C", "/repo",
// "--literal-pathspecs", "status"}. `--literal-pathspecs` makes git take pathspec characters such
// as `*` as plain text.
std::vector<std::string> git_command_line(const GitClient& client,
                                          const std::filesystem::path& directory,
                                          const std::vector<std::string>& arguments) {
  std::vector<std::string> command{
      client.program, "-C", text::decode_utf8_lossy(directory.native()), "--literal-pathspecs"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// The start marker and clock are taken before the run, so the logged duration covers only the
// runner call. There are three outcomes: a runner failure or a time-out comes back as an error,
// and any finished run comes back as output.
std::expected<process::ProcessOutput, GitRunError>
run_git(const GitClient& client, const std::filesystem::path& directory,
        const std::vector<std::string>& arguments) {
  const std::vector<std::string> command = git_command_line(client, directory, arguments);
  const NeverCancelled never;
  const logging::CliCommandStart operation = git_command_started(client);
  const auto started = std::chrono::steady_clock::now();
  // No standard input is given, and cancellation is never checked here; only `command_timeout`
  // bounds the run.
  process::ProcessResult result =
      client.runner->run_process(command, std::nullopt, client.command_timeout, never);
  logging::CliLogEntry entry =
      git_log_entry(client, directory, arguments, std::chrono::steady_clock::now() - started);
  if (!result) {
    GitRunError error = git_run_error_from_runner(result.error());
    entry.error = error.message;
    log_git_entry(client, operation, std::move(entry));
    return std::unexpected(std::move(error));
  }
  process::ProcessOutput& output = *result;
  entry.exit_code = output.exit_code;
  entry.stdout_bytes = output.stdout.size();
  entry.stderr_bytes = output.stderr.size();
  // A run stopped at its time limit is an error even though some output was captured.
  if (output.timed_out) {
    entry.timed_out = true;
    GitRunError error = git_timed_out();
    entry.error = error.message;
    log_git_entry(client, operation, std::move(entry));
    return std::unexpected(std::move(error));
  }
  // A non-zero exit is only described in the log; the output is still returned for the caller to
  // judge.
  if (output.exit_code != 0) {
    entry.error = describe_git_failure(output, {directory});
  }
  log_git_entry(client, operation, std::move(entry));
  return std::move(output);
}

// The deadline is fixed once at the start and bounds both the reading loop and the final wait.
std::expected<process::ProcessOutput, RepositoryError>
stream_git(const GitClient& client, const std::filesystem::path& directory,
           const std::vector<std::string>& arguments, const concurrency::CancellationProbe* probe,
           const GitOutputReader& read) {
  const NeverCancelled never;
  const concurrency::CancellationProbe& cancellation = probe != nullptr ? *probe : never;
  const logging::CliCommandStart operation = git_command_started(client);
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + client.command_timeout;
  const auto logged = [&] {
    return git_log_entry(client, directory, arguments, std::chrono::steady_clock::now() - started);
  };
  const auto not_started = [&](const GitRunError& error) {
    logging::CliLogEntry entry = logged();
    entry.error = error.message;
    log_git_entry(client, operation, std::move(entry));
    return std::unexpected(repository_error_from_run(error));
  };
  // A request already cancelled never spawns git; the refusal is still logged as a run.
  if (cancellation.is_cancelled()) {
    return not_started(git_cancelled());
  }
  auto child =
      process::PipedChild::start(git_command_line(client, directory, arguments), std::nullopt);
  if (!child) {
    return not_started({GitRunErrorKind::SpawnFailure, "Could not start the git process."});
  }
  std::optional<GitRunError> run_error;
  std::optional<RepositoryError> refused;
  // The buffer is cleared each round, so `read` sees only the newly arrived bytes.
  std::string piece;
  for (;;) {
    piece.clear();
    const auto received = (*child)->read_some(piece, deadline, cancellation);
    if (received) {
      if (auto taken = read(piece); !taken) {
        refused = std::move(taken.error());
        break;
      }
      continue;
    }
    // Any other pipe failure ends the loop without setting an error; the exit code from `finish`
    // then decides.
    if (received.error() == process::PipeFailure::TimedOut) {
      run_error = git_timed_out();
    } else if (received.error() == process::PipeFailure::Cancelled) {
      run_error = git_cancelled();
    }
    break;
  }
  // A git whose output ended is ending by itself; one stopped early is stopped at once.
  const bool stopped = refused || run_error;
  // When output ended by itself, `finish` may wait until the deadline for git to exit. When the
  // reader refused or the run was stopped, waiting until now ends it at once.
  const process::PipedChildEnd end =
      (*child)->finish(stopped ? std::chrono::steady_clock::now() : deadline);
  // Output that ended but a git that had not exited by the deadline (exit code -1) counts as a
  // time-out.
  if (!stopped && end.exit_code == -1 && std::chrono::steady_clock::now() >= deadline) {
    run_error = git_timed_out();
  }
  logging::CliLogEntry entry = logged();
  entry.exit_code = end.exit_code;
  entry.stdout_bytes = (*child)->bytes_read();
  entry.stderr_bytes = end.stderr.size();
  entry.timed_out = run_error && run_error->kind == GitRunErrorKind::TimeOut;
  process::ProcessOutput output;
  output.stderr = end.stderr;
  output.exit_code = end.exit_code;
  // For the log, a reader's refusal comes first, then a time-out or cancellation, then a non-zero
  // exit.
  if (refused) {
    entry.error = refused->message;
  } else if (run_error) {
    entry.error = run_error->message;
  } else if (end.exit_code != 0) {
    entry.error = describe_git_failure(output, {directory});
  }
  log_git_entry(client, operation, std::move(entry));
  if (refused) {
    return std::unexpected(std::move(*refused));
  }
  if (run_error) {
    return std::unexpected(repository_error_from_run(*run_error));
  }
  // Standard output is always empty here, because every piece went to `read` and none was kept.
  return output;
}

// Runs `git version` directly, without the `-C` frame, under the shorter probe time-out.
bool probe_git_version(const GitClient& client) {
  const NeverCancelled never;
  const logging::CliCommandStart operation = git_command_started(client);
  const auto started = std::chrono::steady_clock::now();
  const process::ProcessResult result = client.runner->run_process(
      {client.program, "version"}, std::nullopt, client.probe_timeout, never);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  std::vector<std::string> logged_arguments;
  if (client.logger && client.logger->current_log_level() == logging::LogLevel::Detailed) {
    logged_arguments.emplace_back("version");
  }
  logging::CliLogEntry entry = log_entry_for(fmt::format("{} version", client.program), elapsed,
                                             std::move(logged_arguments));
  if (!result) {
    entry.error = git_run_error_from_runner(result.error()).message;
    log_git_entry(client, operation, std::move(entry));
    return false;
  }
  entry.exit_code = result->exit_code;
  entry.stdout_bytes = result->stdout.size();
  entry.stderr_bytes = result->stderr.size();
  entry.timed_out = result->timed_out;
  const bool succeeded = !result->timed_out && result->exit_code == 0;
  if (!succeeded) {
    // No paths are given to strip. If the description is empty, a fixed text takes its place; for
    // example, exit code 1 with no output is logged as "The git version probe exited with code 1
    // and no output."
    std::string described = describe_git_failure(*result, {});
    if (described.empty()) {
      described = result->timed_out
                      ? git_timed_out().message
                      : fmt::format("The git version probe exited with code {} and no output.",
                                    result->exit_code);
    }
    entry.error = std::move(described);
  }
  log_git_entry(client, operation, std::move(entry));
  return succeeded;
}

// Standard output is used only when standard error is blank. The text is trimmed, freed of
// credentials and the given paths, has path tokens shortened and control characters replaced, and
// only then is cut to the limit.
std::string describe_git_failure(const process::ProcessOutput& output,
                                 const std::vector<std::filesystem::path>& paths) {
  const std::string_view chosen =
      text::is_blank(output.stderr) ? std::string_view{output.stdout} : output.stderr;
  std::string message = sanitize_git_text(text::trim_white_space(chosen));
  message = sanitize_git_output(message, paths);
  message = shorten_path_tokens(message);
  message = replace_control_characters(message);
  return std::string{text::take_scalar_values(message, kFailureMessageMaxScalarValues)};
}

// Stops at the first argument beginning with '-'. For example, {"worktree", "remove", "--force",
// "/tmp/x"} gives "git worktree remove", which leaves the later path out.
std::string describe_command_for_log(std::string_view program,
                                     const std::vector<std::string>& arguments) {
  std::string command{program};
  for (const std::string& argument : arguments) {
    if (argument.starts_with('-')) {
      break;
    }
    command += ' ';
    command += argument;
  }
  return command;
}

// The text is lower-cased fully before matching, so "XCRUN: ERROR" still matches the marker
// "xcrun: error".
bool is_developer_tools_failure(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kMarkers{
      "xcrun: error", "invalid active developer path", "missing xcrun",
      "no developer tools were found", "xcode-select: error"};
  const std::string lowered = text::to_lower_full(text);
  for (const std::string_view marker : kMarkers) {
    if (lowered.find(marker) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Only a spawn failure means git is unavailable. Time-outs and cancellations become `GitFailed`
// with their own message.
RepositoryError repository_error_from_run(const GitRunError& error) {
  if (error.kind == GitRunErrorKind::SpawnFailure) {
    return git_unavailable_error(error.message);
  }
  return {RepositoryErrorKind::GitFailed, error.message};
}

// The developer-tools markers are checked first, so the version probe, which may take up to
// `probe_timeout`, runs only when they do not match.
std::optional<RepositoryError> git_own_failure(const GitClient& client, std::string_view message) {
  if (is_developer_tools_failure(message) || !probe_git_version(client)) {
    return git_unavailable_error(message);
  }
  return std::nullopt;
}

} // namespace quillmark::git
