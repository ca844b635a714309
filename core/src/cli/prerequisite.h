// Checking, before org work, that the Salesforce CLI runs and reports a version.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::cli {

// Runs "sf version". Fails with `Prerequisite` when the CLI cannot run, reports a failure or
// gives no dotted version number; a cancelled run comes back as the `Run` cancellation.
std::expected<void, CliCommandError>
check_sf_cli_version(const CatalogContext& context, const concurrency::CancellationProbe& probe);

// Why a "sf version" answer fails the version check (a failure reported, or no dotted version
// number); none when it passes.
std::optional<std::string> version_answer_fault(const CliResponse& response);

// "cliVersion", else "version", of the version answer's object, when it is text that is not
// blank; returned untrimmed.
std::optional<std::string> read_cli_version_text(const json::Json& object);

} // namespace quillmark::cli
