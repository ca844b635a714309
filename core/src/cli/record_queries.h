// The record queries of the org preparation, each one SOQL query through the Salesforce CLI, and
// the rule every record listing keeps for an answer that holds all of its records.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The member `name` of a query result when it is a whole number from 0 to 2^32 - 1.
std::optional<std::uint32_t> record_count_member(const json::Json& result, std::string_view name);

// How a query answer falls short of a whole listing. The CLI stops at its query limit and still
// answers success, so a listing counts as whole only when it is reported done (a JSON true) and
// its totalSize count equals the number of records returned.
struct ListingShortfall {
  std::size_t returned = 0;
  // None when totalSize is missing or is not a count.
  std::optional<std::uint32_t> total;
};

// None for a whole listing of `returned` records.
std::optional<ListingShortfall> listing_shortfall(const json::Json& result, std::size_t returned);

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
