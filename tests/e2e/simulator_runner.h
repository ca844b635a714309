// A process runner for tests that drive library code against the simulated orgs.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "process/process_runner.h"

namespace quillmark::e2e {

// Runs every command with the simulator's variables (its HOME among them), so `sf` finds the
// simulated orgs, and counts the starts: each `sf` start costs the user more than a second.
class SimulatorRunner final : public process::ProcessRunner {
 public:
  explicit SimulatorRunner(const std::map<std::string, std::string>& environment)
      : inner_(process::make_system_process_runner()),
        environment_(environment.begin(), environment.end()) {}

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<std::filesystem::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    return run_process_with_env(command, working_directory, timeout, probe, {});
  }

  process::ProcessResult
  run_process_with_env(const std::vector<std::string>& command,
                       const std::optional<std::filesystem::path>& working_directory,
                       std::chrono::nanoseconds timeout,
                       const concurrency::CancellationProbe& probe,
                       const process::EnvironmentVariables& environment) const override {
    ++starts;
    process::EnvironmentVariables all = environment_;
    all.insert(all.end(), environment.begin(), environment.end());
    return inner_->run_process_with_env(command, working_directory, timeout, probe, all);
  }

  mutable std::atomic<int> starts{0};

 private:
  std::shared_ptr<process::ProcessRunner> inner_;
  process::EnvironmentVariables environment_;
};

} // namespace quillmark::e2e
