// Test doubles for the port adapters: a process runner that answers `sf` commands by their
// leading words and records them, and a progress sink that records every report.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/gateway.h"
#include "process/process_runner.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::testing {

// The first answer whose words begin the command's arguments (after the program) answers it;
// a command no answer matches gets a CLI failure envelope naming it.
class ScriptedRunner final : public process::ProcessRunner {
 public:
  struct Answer {
    std::vector<std::string> words;
    process::ProcessResult result;
  };

  explicit ScriptedRunner(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<std::filesystem::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override;
  process::ProcessResult run_process_with_env(const std::vector<std::string>& command,
                                              const std::optional<std::filesystem::path>&,
                                              std::chrono::nanoseconds,
                                              const concurrency::CancellationProbe&,
                                              const process::EnvironmentVariables&) const override;

  // Every command run, program first.
  std::vector<std::vector<std::string>> commands() const;

 private:
  std::vector<Answer> answers_;
  mutable std::mutex mutex_;
  mutable std::vector<std::vector<std::string>> commands_;
};

// A successful envelope around `result_json`.
process::ProcessResult success(std::string_view result_json);
// The CLI's failure envelope with exit code 1.
process::ProcessResult failure(std::string_view name, std::string_view message);

class RecordingSink final : public progress::ProgressSink {
 public:
  void report(progress::ProgressEvent event) override;
  // "stage" or "stage:detail" per report, in order.
  std::vector<std::string> reports() const;

 private:
  mutable std::mutex mutex_;
  std::vector<progress::ProgressEvent> events_;
};

struct ScriptedCli {
  std::shared_ptr<ScriptedRunner> runner;
  std::shared_ptr<const cli::CliGateway> gateway;
  std::shared_ptr<RecordingSink> sink;
  // Already inside an operation, so it reports.
  std::shared_ptr<progress::ProgressReporter> reporter;
};

ScriptedCli scripted_cli(std::vector<ScriptedRunner::Answer> answers);

class NotCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

class AlwaysCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return true; }
};

} // namespace quillmark::server::testing
