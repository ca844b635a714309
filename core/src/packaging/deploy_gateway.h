// The one road by which a prepared SFDX project is deployed to an org: the CLI's deploy start
// command, at most one report command when the job is left in flight, and what the answers
// said about tests and deployed components.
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
#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "domain/deploy_mode.h"
#include "packaging/deploy_reply.h"

namespace quillmark::packaging {

// Built for one deployment and discarded with it; the recorded values describe the answers
// its deployments read.
class DeployGateway {
 public:
  virtual ~DeployGateway() = default;

  // Deploys `source_folder` (the project's force-app folder) with `project_folder` as the
  // CLI's working directory; `request` is what the source folder holds.
  virtual std::expected<DeployReply, DeployError>
  deploy_with_cli(const std::filesystem::path& source_folder,
                  const std::filesystem::path& project_folder, std::string_view target_alias,
                  const DeployRequest& request, const concurrency::CancellationProbe& probe) = 0;

  // Copies of the recorded values; absent until an answer carried them.
  virtual std::optional<DeployTestCounts> deploy_test_counts() const = 0;
  virtual std::optional<std::string> deploy_test_failure_text() const = 0;
  virtual std::optional<std::uint64_t> deployed_component_count() const = 0;
};

// Every CLI command of a deployment may run this long: the CLI itself waits up to 30 minutes
// for the job, and the extra minute lets it report before it is stopped.
inline constexpr std::chrono::seconds kDeployCommandTimeout{1860};

struct CliDeployOptions {
  // The Apex test classes to run; absent or empty passes no test level.
  std::optional<std::vector<std::string>> test_classes;
  std::chrono::seconds timeout = kDeployCommandTimeout;
  bool dry_run = false;
  bool ignore_errors = false;
};

// The options of a package deployment in `mode`: VALIDATE_ONLY is a dry run, BEST_EFFORT
// ignores errors, ALL_OR_NOTHING neither.
CliDeployOptions deploy_options_for_mode(domain::DeployMode mode,
                                         std::optional<std::vector<std::string>> test_classes);

class CliDeployGateway final : public DeployGateway {
 public:
  // `cli_gateway` is the process-wide gateway; it must not be null.
  CliDeployGateway(std::shared_ptr<const cli::CliGateway> cli_gateway, CliDeployOptions options);

  std::expected<DeployReply, DeployError>
  deploy_with_cli(const std::filesystem::path& source_folder,
                  const std::filesystem::path& project_folder, std::string_view target_alias,
                  const DeployRequest& request,
                  const concurrency::CancellationProbe& probe) override;

  std::optional<DeployTestCounts> deploy_test_counts() const override;
  std::optional<std::string> deploy_test_failure_text() const override;
  std::optional<std::uint64_t> deployed_component_count() const override;

  const CliDeployOptions& options() const { return options_; }
  const cli::CliGateway& cli_gateway() const { return *cli_gateway_; }

 private:
  std::shared_ptr<const cli::CliGateway> cli_gateway_;
  CliDeployOptions options_;
  DeployStatistics statistics_;
};

std::shared_ptr<CliDeployGateway>
make_cli_deploy_gateway(std::shared_ptr<const cli::CliGateway> cli_gateway,
                        CliDeployOptions options);

// The arguments of the start command, without the program.
std::vector<std::string> deploy_start_args(std::string_view source_folder,
                                           std::string_view target_alias,
                                           const CliDeployOptions& options);

// "project deploy {verb} --job-id … --target-org … --wait 30 --json", the form the commands on
// an existing job share.
std::vector<std::string> deploy_job_args(std::string_view verb, std::string_view job_id,
                                         std::string_view target_alias);

// The arguments of the report command; `job_id` must have the shape of a Salesforce id.
std::vector<std::string> deploy_report_args(std::string_view job_id, std::string_view target_alias);

// Runs one deploy command (its arguments already end with "--json") with the gateway's
// time-out. Any answer that is JSON comes back whatever its exit code; the error is the
// user's sentence for a cancelled run, a CLI that could not run, or an answer that is not JSON.
std::expected<cli::CliResponse, std::string>
run_deploy_command(const CliDeployGateway& gateway, const std::vector<std::string>& arguments,
                   const std::filesystem::path& working_directory,
                   const concurrency::CancellationProbe& probe);

// `path` made absolute against the current directory (unchanged when that cannot be read),
// with "." dropped and each ".." removing the component before it; nothing on disk is read.
std::filesystem::path absolute_normal_path(const std::filesystem::path& path);

} // namespace quillmark::packaging
