// The record queries of the org preparation, each one SOQL query through the Salesforce CLI.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::cli {

inline constexpr std::string_view kRecordQueryLabel = "record query";
inline constexpr std::string_view kRecordQueryHint = "Check that the org is reachable and retry.";

// Runs "sf data query --query {soql} --target-org {alias}" and answers the envelope's `result`
// object, a copy that outlives the response.
std::expected<json::Json, cli::CliCommandError>
run_record_query(const cli::CatalogContext& context, std::string_view alias, std::string_view soql,
                 const concurrency::CancellationProbe& probe);

// The ProfileId of the user with that user name; none when the org answers no such user or no
// ProfileId text.
std::expected<std::optional<std::string>, cli::CliCommandError>
query_user_profile_id(const cli::CatalogContext& context, std::string_view alias,
                      std::string_view username, const concurrency::CancellationProbe& probe);

} // namespace quillmark::cli
