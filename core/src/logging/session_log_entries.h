// What callers hand to the session logger about finished commands, deployments and target
// health checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::logging {

// One finished CLI or git command. Texts are already cleaned of secrets by the caller.
struct CliLogEntry {
  std::string command{};
  std::optional<std::int32_t> exit_code{};
  std::chrono::nanoseconds duration{0};
  // Written only at the detailed level.
  std::vector<std::string> argv{};
  std::optional<std::string> org{};
  std::uint64_t stdout_bytes = 0;
  std::uint64_t stderr_bytes = 0;
  // Present when the command failed.
  std::optional<std::string> error{};
  bool timed_out = false;
};

struct DeployFailureItem {
  std::string type{};
  std::string name{};
  std::string operation{};
  std::string status{};
  std::string message{};
};

struct FlsFailureItem {
  std::string container_api_name{};
  std::string subject{};
  std::string status{};
  std::string message{};
};

struct DeployOutcomeSummary {
  std::string deploy_mode{};
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;
  std::uint64_t not_attempted = 0;
  std::uint64_t fls_total = 0;
  std::uint64_t fls_failed = 0;
  std::optional<std::uint32_t> tests_run{};
  std::optional<std::uint32_t> tests_failed{};
  bool quick_deploy_performed = false;
  std::vector<std::string> retried_permission_set_groups{};
  std::vector<std::string> retried_context_definitions{};
  std::vector<std::string> retried_permission_sets{};
  std::vector<std::string> retried_profiles{};
  std::optional<std::uint64_t> deployed_by_target{};
  std::vector<DeployFailureItem> failures{};
  std::vector<FlsFailureItem> fls_failures{};
};

struct TargetHealthCounts {
  std::uint64_t unfixable = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t missing_catalogs = 0;
  std::uint64_t dependents = 0;
  std::uint64_t fixable = 0;
};

} // namespace quillmark::logging
