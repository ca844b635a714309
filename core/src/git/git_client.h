// The one road to `git`: every repository command runs through `run_git` (or `stream_git`, whose
// output is read as it arrives) in the same argument frame, with a fixed time-out, logged as a
// `cli` event.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "git/listing_bounds.h"
#include "git/repository_error.h"
#include "logging/session_logger.h"
#include "process/process_runner.h"

namespace quillmark::git {

inline constexpr std::chrono::seconds kGitCommandTimeout{60};
inline constexpr std::chrono::seconds kGitProbeTimeout{5};

// Created once at start-up and shared read-only by every worker; it has no mutable state, so
// concurrent runs need no lock here (the logger has its own).
struct GitClient {
  std::string program = "git";
  std::shared_ptr<const process::ProcessRunner> runner;
  std::shared_ptr<logging::SessionLogger> logger;
  // Tests shorten these to show a hung git without waiting a minute.
  std::chrono::nanoseconds command_timeout = kGitCommandTimeout;
  std::chrono::nanoseconds probe_timeout = kGitProbeTimeout;
  // What one request may keep of a branch's listings; tests lower them to reach them with small
  // branches.
  ListingLimits listing_limits;
};

enum class GitRunErrorKind : std::uint8_t { SpawnFailure, TimeOut, Cancelled };

struct GitRunError {
  GitRunErrorKind kind = GitRunErrorKind::SpawnFailure;
  std::string message;
};

std::string git_run_error_text(const GitRunError& error);

// The errors of a git run stopped at its time limit, and of one stopped by the request's
// cancellation, worded alike wherever git is run.
GitRunError git_timed_out();
GitRunError git_cancelled();

// A client with the given runner and a disabled logger.
GitClient new_git_command(std::shared_ptr<const process::ProcessRunner> runner);
GitClient git_with_session_logger(GitClient client, std::shared_ptr<logging::SessionLogger> logger);

// git -C <directory> --literal-pathspecs <arguments>: the frame of every git run.
std::vector<std::string> git_command_line(const GitClient& client,
                                          const std::filesystem::path& directory,
                                          const std::vector<std::string>& arguments);

// Runs git -C <directory> --literal-pathspecs <arguments>. A finished run is returned whatever
// its exit code; the caller judges it.
std::expected<process::ProcessOutput, GitRunError>
run_git(const GitClient& client, const std::filesystem::path& directory,
        const std::vector<std::string>& arguments);

// Takes each piece of a streamed run's standard output as it arrives; an error stops git at once
// and is the run's answer.
using GitOutputReader = std::function<std::expected<void, RepositoryError>(std::string_view)>;

// Runs git as `run_git` does, but hands its standard output to `read` piece by piece and keeps
// none of it, so a caller that bounds what it keeps stops git as soon as the bound is passed.
// A cancelled `probe` (none: never) stops git too. A finished run is returned whatever its exit
// code, with its standard error and an empty standard output; a time-out, a cancellation or a git
// that cannot start is an error, as `repository_error_from_run` words it.
std::expected<process::ProcessOutput, RepositoryError>
stream_git(const GitClient& client, const std::filesystem::path& directory,
           const std::vector<std::string>& arguments, const concurrency::CancellationProbe* probe,
           const GitOutputReader& read);

// The log entry of a git run in `directory`: the command as `describe_command_for_log` names
// it, and at the detailed level every argument, sanitised. The caller fills in the outcome.
logging::CliLogEntry git_log_entry(const GitClient& client, const std::filesystem::path& directory,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::nanoseconds elapsed);
// The operation a run belongs to, taken just before it starts, so a run still going when the
// next operation begins is counted in the one that started it.
logging::CliCommandStart git_command_started(const GitClient& client);
void log_git_entry(const GitClient& client, logging::CliCommandStart started,
                   logging::CliLogEntry entry);

// True when `git version` ran and exited with 0 within the probe's time-out; never fails.
bool probe_git_version(const GitClient& client);

// The message of a failed command: standard error (or output), without credentials, local
// paths or control characters, at most 2048 characters.
std::string describe_git_failure(const process::ProcessOutput& output,
                                 const std::vector<std::filesystem::path>& paths);

// The program name and the leading arguments up to the first option.
std::string describe_command_for_log(std::string_view program,
                                     const std::vector<std::string>& arguments);

// Whether the text shows a broken macOS developer-tools installation behind `git`.
bool is_developer_tools_failure(std::string_view text);

RepositoryError repository_error_from_run(const GitRunError& error);

// After a non-zero exit of a command whose folder may be at fault: the `GitUnavailable` error
// when git itself is broken, none when git works and the folder is to blame.
std::optional<RepositoryError> git_own_failure(const GitClient& client, std::string_view message);

} // namespace quillmark::git
