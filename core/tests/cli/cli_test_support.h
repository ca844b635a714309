// Test doubles for the CLI tests: probes, a runner with canned answers, and scenarios of the
// fake sf program.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/catalog_context.h"
#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "process/process_runner.h"

namespace quillmark::cli::testing {

class FlagProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

// Answers "not cancelled" for the first `allowed` questions, then "cancelled".
class CountdownProbe final : public concurrency::CancellationProbe {
 public:
  explicit CountdownProbe(int allowed) : remaining_{allowed} {}
  bool is_cancelled() const override { return remaining_.fetch_sub(1) <= 0; }

 private:
  mutable std::atomic<int> remaining_;
};

// One command the canned runner was asked to run.
struct RecordedRun {
  std::vector<std::string> command;
  std::optional<std::filesystem::path> working_directory;
  process::EnvironmentVariables environment;
};

// Answers every run with the next canned result (the last one repeats) and records the runs.
class CannedRunner final : public process::ProcessRunner {
 public:
  explicit CannedRunner(std::vector<process::ProcessResult> answers)
      : answers_{std::move(answers)} {}

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<std::filesystem::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    return run_process_with_env(command, working_directory, timeout, probe, {});
  }

  process::ProcessResult
  run_process_with_env(const std::vector<std::string>& command,
                       const std::optional<std::filesystem::path>& working_directory,
                       std::chrono::nanoseconds, const concurrency::CancellationProbe&,
                       const process::EnvironmentVariables& environment) const override {
    const std::lock_guard lock{mutex_};
    runs_.push_back({command, working_directory, environment});
    const std::size_t index = std::min(runs_.size() - 1, answers_.size() - 1);
    return answers_[index];
  }

  std::vector<RecordedRun> runs() const {
    const std::lock_guard lock{mutex_};
    return runs_;
  }

 private:
  std::vector<process::ProcessResult> answers_;
  mutable std::mutex mutex_;
  mutable std::vector<RecordedRun> runs_;
};

inline process::ProcessOutput output(std::string stdout_text, std::int32_t exit_code = 0,
                                     std::string stderr_text = {}, bool timed_out = false) {
  return process::ProcessOutput{std::move(stdout_text), std::move(stderr_text), exit_code,
                                timed_out};
}

// A successful envelope around `result`.
inline std::string success_envelope(const nlohmann::ordered_json& result) {
  return nlohmann::ordered_json{{"status", 0}, {"result", result}}.dump();
}

// A gateway over canned answers, as the catalogues see it.
struct CannedCli {
  std::shared_ptr<CannedRunner> runner;
  CatalogContext context;
};

inline CannedCli canned_cli(std::vector<process::ProcessResult> answers) {
  auto runner = std::make_shared<CannedRunner>(std::move(answers));
  auto gateway = std::make_shared<const CliGateway>("/opt/sf/bin/sf", runner);
  return CannedCli{runner, CatalogContext{gateway, std::chrono::seconds{120}}};
}

inline CannedCli canned_cli(const std::string& stdout_text, std::int32_t exit_code = 0) {
  return canned_cli(std::vector<process::ProcessResult>{output(stdout_text, exit_code)});
}

// The fake sf program with a scenario folder of its own, removed at the end of the test.
class FakeSfScenario {
 public:
  explicit FakeSfScenario(const nlohmann::ordered_json& scenario);
  ~FakeSfScenario();
  FakeSfScenario(const FakeSfScenario&) = delete;
  FakeSfScenario& operator=(const FakeSfScenario&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The runner that starts fake sf with this scenario in its environment.
  std::shared_ptr<process::ProcessRunner> runner() const;
  // The arguments of every call fake sf received, in order.
  std::vector<std::vector<std::string>> calls() const;
  // Every logged call as written by fake sf.
  std::vector<nlohmann::ordered_json> call_records() const;

 private:
  std::filesystem::path folder_;
};

// The path of the fake sf program.
std::string fake_sf_program();

// A file under core/tests/cli/fixtures, and a file anywhere in the repository.
std::string read_fixture(const std::string& name);
std::string read_repository_file(const std::string& relative_path);

} // namespace quillmark::cli::testing
