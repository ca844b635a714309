// Checking, before org work, that the Salesforce CLI runs and reports a version.
#include "cli/prerequisite.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/gateway.h"
#include "regex/pattern.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

constexpr std::string_view kNotStartedText =
    "Salesforce CLI could not be started or did not return a valid version response.";
constexpr std::string_view kIncompatibleText =
    "Salesforce CLI returned an incompatible version response without cliVersion or version.";

// The dot is required, so a bare "2" fails, while "2.75" or "2.75.0" passes; used with
// PartialMatch, so text around the digits does not matter.
const RE2& cli_version_regex() {
  static const regex::Pattern kPattern{R"([0-9]+(?:\.[0-9]+)+)"};
  return kPattern;
}

// Keeps the run error that stopped the process next to the plain text, so a caller can tell a CLI
// that never started from one that answered badly.
CliCommandError prerequisite(std::string text,
                             std::optional<process::CliRunError> cause = std::nullopt) {
  return CliCommandError{CliCommandError::Prerequisite{std::move(text), std::move(cause)}};
}

// Older CLIs wrap the version fields in the usual "result"; current ones print them as the
// top-level object with no envelope at all.
const json::Json* version_object(const json::Json& answer) {
  const json::Json* result = json::find_member(answer, "result");
  if (result != nullptr && result->is_object()) {
    return result;
  }
  return answer.is_object() ? &answer : nullptr;
}

} // namespace

// A blank or non-text "cliVersion" falls through to "version"; the text that passes is returned
// untrimmed, as the CLI wrote it.
std::optional<std::string> read_cli_version_text(const json::Json& object) {
  for (const std::string_view member :
       {std::string_view{"cliVersion"}, std::string_view{"version"}}) {
    const auto value = json::string_member(object, member);
    if (value && !text::trim_white_space(*value).empty()) {
      return std::string{*value};
    }
  }
  return std::nullopt;
}

std::optional<std::string> version_answer_fault(const CliResponse& response) {
  // Only an integer counts as a status; anything else reads as a missing one.
  const json::Json* status_member = json::find_member(response.envelope(), "status");
  std::optional<std::string> status;
  bool status_failed = false;
  // A status that is present but not an integer (a string "0", for example) is treated like a
  // missing one and does not fail the check.
  if (status_member != nullptr && json::is_integer(*status_member)) {
    if (const auto value = json::as_int64(*status_member)) {
      status = std::to_string(*value);
      status_failed = *value != 0;
    } else {
      status = std::to_string(json::as_uint64(*status_member).value_or(0));
      status_failed = true;
    }
  }
  // Any reported failure wins over reading the version; exit code 1 with no status gives "exit
  // code 1, status missing, timed out: false".
  if (status_failed || response.exit_code != 0 || response.timed_out) {
    return fmt::format(
        "Salesforce CLI version check failed (exit code {}, status {}, timed out: {}).",
        response.exit_code, status.value_or("missing"), response.timed_out);
  }
  const json::Json* object = version_object(response.envelope());
  const std::optional<std::string> version =
      object != nullptr ? read_cli_version_text(*object) : std::nullopt;
  if (!version || !RE2::PartialMatch(*version, cli_version_regex())) {
    return std::string{kIncompatibleText};
  }
  return std::nullopt;
}

std::expected<void, CliCommandError>
check_sf_cli_version(const CatalogContext& context, const concurrency::CancellationProbe& probe) {
  auto response =
      context.gateway->run_json_command({"version"}, std::nullopt, context.timeout, probe);
  if (!response) {
    // A cancellation stays a `Run` error, so callers treat it as the user stopping the work, not
    // as a missing or broken CLI.
    if (response.error().is_cancelled()) {
      return std::unexpected(CliCommandError::run(std::move(response.error())));
    }
    return std::unexpected(prerequisite(std::string{kNotStartedText}, std::move(response.error())));
  }
  if (auto fault = version_answer_fault(*response)) {
    return std::unexpected(prerequisite(std::move(*fault)));
  }
  return {};
}

} // namespace quillmark::cli
