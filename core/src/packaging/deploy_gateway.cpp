// The CLI deploy gateway: the start command, the one report command of a job left in flight,
// and the recorded test and component figures.
#include "packaging/deploy_gateway.h"

#include <fmt/format.h>

#include "cli/rest.h"
#include "process/run_error.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;

// The CLI counts "--wait" in minutes.
constexpr std::string_view kWaitMinutes = "30";

std::string path_text(const fs::path& path) {
  // The lossy decode turns any path into text for the argument list, even one that is not valid
  // UTF-8.
  return text::decode_utf8_lossy(path.native());
}

template <typename Failure>
std::string finished_run_failure(const Failure& failure) {
  // The message depends on timed_out, and a detail is appended when there is one. stderr is
  // preferred and stdout is the fallback. For example: "Salesforce CLI timed out with no
  // recoverable job. <detail>".
  std::string text =
      fmt::format("Salesforce CLI {}.", failure.timed_out ? "timed out with no recoverable job"
                                                          : "returned malformed or missing JSON");
  std::string detail = one_line_cli_message(failure.stderr);
  if (detail.empty()) {
    detail = one_line_cli_message(failure.stdout);
  }
  if (!detail.empty()) {
    text += ' ';
    text += detail;
  }
  return text;
}

std::string run_failure_text(const process::CliRunError& error) {
  // A cancelled run gets a fixed sentence, and a process failure gets the run error's own text on
  // one line. The remaining failure kinds go to finished_run_failure.
  return std::visit(
      [&](const auto& failure) -> std::string {
        using Failure = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<Failure, process::CliRunError::Cancelled>) {
          return "Salesforce metadata deployment was cancelled.";
        } else if constexpr (std::is_same_v<Failure, process::CliRunError::ProcessFailure>) {
          const std::string detail = one_line_cli_message(process::cli_run_error_text(error));
          return fmt::format("Could not run Salesforce CLI. {}",
                             detail.empty() ? "unknown error" : detail);
        } else {
          return finished_run_failure(failure);
        }
      },
      error.value);
}

// The deployment's outcome, or none while the job is in flight.
std::optional<std::expected<DeployReply, DeployError>> final_outcome(DeployAnswer& answer) {
  // Only the in-flight alternative of the answer yields none.
  if (auto* reply = std::get_if<DeployReply>(&answer)) {
    return std::move(*reply);
  }
  if (auto* error = std::get_if<DeployError>(&answer)) {
    return std::unexpected(std::move(*error));
  }
  return std::nullopt;
}

} // namespace

// VALIDATE_ONLY adds a dry run and BEST_EFFORT adds ignore-errors. Any other mode sets neither
// flag.
CliDeployOptions deploy_options_for_mode(domain::DeployMode mode,
                                         std::optional<std::vector<std::string>> test_classes) {
  CliDeployOptions options;
  options.test_classes = std::move(test_classes);
  options.dry_run = mode == domain::DeployMode::VALIDATE_ONLY;
  options.ignore_errors = mode == domain::DeployMode::BEST_EFFORT;
  return options;
}

CliDeployGateway::CliDeployGateway(std::shared_ptr<const cli::CliGateway> cli_gateway,
                                   CliDeployOptions options)
    : cli_gateway_(std::move(cli_gateway)), options_(std::move(options)) {}

std::expected<DeployReply, DeployError>
CliDeployGateway::deploy_with_cli(const fs::path& source_folder, const fs::path& project_folder,
                                  std::string_view target_alias, const DeployRequest& request,
                                  const concurrency::CancellationProbe& probe) {
  // A blank alias or an empty request fails before any command is run.
  if (text::is_blank(target_alias)) {
    return std::unexpected(DeployError::failed("Target Salesforce alias is blank."));
  }
  if (request.empty()) {
    return std::unexpected(
        DeployError::failed("No Salesforce metadata components were requested for deployment."));
  }
  // The normalised project folder is the working directory of every command in this deployment.
  const fs::path project = absolute_normal_path(project_folder);
  // Each command's output is parsed with statistics_, and the figure getters below read from
  // statistics_.
  auto read_answer =
      [&](const std::vector<std::string>& arguments) -> std::expected<DeployAnswer, DeployError> {
    auto response = run_deploy_command(*this, arguments, project, probe);
    if (!response) {
      return std::unexpected(DeployError::failed(std::move(response).error()));
    }
    return parse_deploy_result(statistics_, *response, request);
  };
  auto started = read_answer(
      deploy_start_args(path_text(absolute_normal_path(source_folder)), target_alias, options_));
  if (!started) {
    return std::unexpected(std::move(started).error());
  }
  // A start that already finished, whether it succeeded or failed, is returned at once without a
  // report.
  if (auto final = final_outcome(*started)) {
    return std::move(*final);
  }
  // Only the in-flight alternative can remain at this point.
  const std::string job_id = std::get<DeployInFlight>(*started).job_id;
  if (!cli::is_salesforce_id(job_id)) {
    // The id goes back onto a command line: anything but a Salesforce id could be read as a
    // flag or carry another argument in.
    return std::unexpected(DeployError::failed(
        fmt::format("Salesforce CLI returned a deployment job ID that is not a Salesforce ID: {}",
                    one_line_cli_message(job_id))));
  }
  // Exactly one report command is issued. An answer that is still in flight afterwards becomes the
  // failure below.
  auto reported = read_answer(deploy_report_args(job_id, target_alias));
  if (!reported) {
    return std::unexpected(std::move(reported).error());
  }
  if (auto final = final_outcome(*reported)) {
    return std::move(*final);
  }
  return std::unexpected(
      DeployError::failed("Salesforce deployment job did not reach a terminal state."));
}

std::optional<DeployTestCounts> CliDeployGateway::deploy_test_counts() const {
  return statistics_.test_counts();
}

std::optional<std::string> CliDeployGateway::deploy_test_failure_text() const {
  return statistics_.test_failure_text();
}

std::optional<std::uint64_t> CliDeployGateway::deployed_component_count() const {
  return statistics_.deployed_component_count();
}

std::shared_ptr<CliDeployGateway>
make_cli_deploy_gateway(std::shared_ptr<const cli::CliGateway> cli_gateway,
                        CliDeployOptions options) {
  return std::make_shared<CliDeployGateway>(std::move(cli_gateway), std::move(options));
}

// For folder /p/src and alias dev this gives "project deploy start --source-dir /p/src
// --target-org dev --wait 30 --json", plus the flags below.
std::vector<std::string> deploy_start_args(std::string_view source_folder,
                                           std::string_view target_alias,
                                           const CliDeployOptions& options) {
  std::vector<std::string> arguments = {"project",
                                        "deploy",
                                        "start",
                                        "--source-dir",
                                        std::string(source_folder),
                                        "--target-org",
                                        std::string(target_alias),
                                        "--wait",
                                        std::string(kWaitMinutes),
                                        "--json"};
  if (options.dry_run) {
    arguments.emplace_back("--dry-run");
  }
  if (options.ignore_errors) {
    arguments.emplace_back("--ignore-errors");
  }
  // The CLI refuses RunSpecifiedTests without a single "--tests", so an empty list runs no
  // test level at all, like an absent one.
  if (options.test_classes && !options.test_classes->empty()) {
    arguments.emplace_back("--test-level");
    arguments.emplace_back("RunSpecifiedTests");
    for (const std::string& test_class : *options.test_classes) {
      arguments.emplace_back("--tests");
      arguments.push_back(test_class);
    }
  }
  return arguments;
}

// The verb selects the job command; deploy_report_args passes "report".
std::vector<std::string> deploy_job_args(std::string_view verb, std::string_view job_id,
                                         std::string_view target_alias) {
  return {"project",
          "deploy",
          std::string(verb),
          "--job-id",
          std::string(job_id),
          "--target-org",
          std::string(target_alias),
          "--wait",
          std::string(kWaitMinutes),
          "--json"};
}

std::vector<std::string> deploy_report_args(std::string_view job_id,
                                            std::string_view target_alias) {
  return deploy_job_args("report", job_id, target_alias);
}

std::expected<cli::CliResponse, std::string>
run_deploy_command(const CliDeployGateway& gateway, const std::vector<std::string>& arguments,
                   const fs::path& working_directory, const concurrency::CancellationProbe& probe) {
  // Every deploy command uses the timeout from the gateway's options.
  auto response = gateway.cli_gateway().run_json_command(arguments, working_directory,
                                                         gateway.options().timeout, probe);
  if (!response) {
    return std::unexpected(run_failure_text(response.error()));
  }
  return std::move(*response);
}

// Normalisation is purely by text and never resolves links. With current folder /w, "a/./b/../c"
// becomes "/w/a/c". If the current folder cannot be read, a relative path stays relative.
fs::path absolute_normal_path(const fs::path& path) {
  fs::path anchored = path;
  if (path.is_relative()) {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (!error) {
      anchored = current / path;
    }
  }
  fs::path normal = anchored.root_path();
  for (const fs::path& component : anchored.relative_path()) {
    if (component.empty() || component == ".") {
      continue;
    }
    // A ".." pops one name but never climbs above the root: "/x/../.." ends as "/".
    if (component == "..") {
      if (normal.has_relative_path()) {
        normal = normal.parent_path();
      }
      continue;
    }
    normal /= component;
  }
  return normal;
}

} // namespace quillmark::packaging
