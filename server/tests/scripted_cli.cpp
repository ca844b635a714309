// Test doubles for the port adapters: a scripted `sf` runner and a recording progress sink.
#include "scripted_cli.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "progress/progress_stage.h"

namespace quillmark::server::testing {

process::ProcessResult
ScriptedRunner::run_process(const std::vector<std::string>& command,
                            const std::optional<std::filesystem::path>& working_directory,
                            std::chrono::nanoseconds timeout,
                            const concurrency::CancellationProbe& probe) const {
  // Forwards with an empty environment, so both entry points share one cancellation check, one
  // record and one way of matching.
  return run_process_with_env(command, working_directory, timeout, probe, {});
}

process::ProcessResult ScriptedRunner::run_process_with_env(
    const std::vector<std::string>& command, const std::optional<std::filesystem::path>&,
    std::chrono::nanoseconds, const concurrency::CancellationProbe& probe,
    const process::EnvironmentVariables&) const {
  // A probe that is already cancelled returns Cancelled before recording, so a cancelled run never
  // appears in commands().
  if (probe.is_cancelled()) {
    return std::unexpected(process::CliRunError{
        process::CliRunError::Cancelled{"Salesforce CLI process was cancelled before start"}});
  }
  {
    // Only commands_ changes after construction, so only the record step takes the lock; answers_
    // is read without it.
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
  }
  for (const Answer& answer : answers_) {
    // Words are compared with the arguments from index 1 onward, and the strict size check leaves
    // room for the program. For example, {"data","query"} matches {"sf","data","query","--json"}.
    // The first matching answer wins, and empty words match any command.
    if (answer.words.size() < command.size() &&
        std::equal(answer.words.begin(), answer.words.end(), command.begin() + 1)) {
      return answer.result;
    }
  }
  std::string joined;
  // Joins the arguments without the program, e.g. {"sf","org","list"} gives "org list" for the
  // failure message.
  for (std::size_t i = 1; i < command.size(); ++i) {
    joined += (i > 1 ? " " : "") + command[i];
  }
  return failure("NoScriptedAnswer", "no answer for " + joined);
}

std::vector<std::vector<std::string>> ScriptedRunner::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

process::ProcessResult success(std::string_view result_json) {
  // result_json is spliced in unparsed, so it must already be valid JSON for the envelope to
  // parse.
  return process::ProcessOutput{R"({"status":0,"result":)" + std::string(result_json) + "}", "", 0,
                                false};
}

process::ProcessResult failure(std::string_view name, std::string_view message) {
  // ordered_json keeps insertion order, so the dump lists status, name, message and exitCode in
  // that order.
  const nlohmann::ordered_json envelope = {
      {"status", 1}, {"name", name}, {"message", message}, {"exitCode", 1}};
  return process::ProcessOutput{envelope.dump(), "", 1, false};
}

void RecordingSink::report(progress::ProgressEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> RecordingSink::reports() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const progress::ProgressEvent& event : events_) {
    // The stage's wire name, with ":detail" appended only when the event has a detail.
    std::string line(progress::progress_stage_wire_name(event.stage));
    if (event.detail) {
      line += ":" + *event.detail;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

ScriptedCli scripted_cli(std::vector<ScriptedRunner::Answer> answers) {
  ScriptedCli cli;
  cli.runner = std::make_shared<ScriptedRunner>(std::move(answers));
  // The runner ignores the program when matching, so this path has no effect on which answer is
  // chosen.
  cli.gateway = std::make_shared<const cli::CliGateway>("/opt/sf/bin/sf", cli.runner);
  cli.sink = std::make_shared<RecordingSink>();
  cli.reporter = progress::new_progress_reporter(cli.sink);
  // Operation id 1 puts the reporter inside an operation before any test uses it.
  cli.reporter->set_operation_id(1);
  return cli;
}

} // namespace quillmark::server::testing
