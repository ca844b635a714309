// The quick deploy of a job that an earlier validation left on the target, and the reading of
// its answer into one entry per reported component.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "packaging/deploy_gateway.h"

namespace quillmark::packaging {

struct QuickDeployComponent {
  std::string component_type;
  std::string name;
  std::string message;
  bool succeeded = false;
  bool created = false;

  friend bool operator==(const QuickDeployComponent&, const QuickDeployComponent&) = default;
};

struct QuickDeployOutcome {
  // Never empty: the successes first, then the failures, each in the answer's order.
  std::vector<QuickDeployComponent> components;
  // The answer's own overall verdict.
  bool succeeded = false;

  friend bool operator==(const QuickDeployOutcome&, const QuickDeployOutcome&) = default;
};

// The arguments of the quick deploy command, without the program.
std::vector<std::string> quick_deploy_args(std::string_view job_id, std::string_view target_alias);

// Runs the quick deploy through `gateway`'s CLI gateway and time-out; the error is the user's
// sentence.
std::expected<QuickDeployOutcome, std::string>
quick_deploy_validated_job(const CliDeployGateway& gateway,
                           const std::filesystem::path& working_folder,
                           std::string_view target_alias, std::string_view job_id,
                           const concurrency::CancellationProbe& probe);

// Reads a quick deploy answer; exposed for the tests of its naming rules.
std::expected<QuickDeployOutcome, std::string> read_quick_deploy_answer(const json::Json& answer);

} // namespace quillmark::packaging
