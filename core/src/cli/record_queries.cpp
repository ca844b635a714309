// The record queries of the org preparation.
#include "cli/record_queries.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cli_envelope.h"
#include "cli/soql_literals.h"

namespace quillmark::cli {

std::optional<std::uint32_t> record_count_member(const json::Json& result, std::string_view name) {
  const json::Json* member = json::find_member(result, name);
  if (member == nullptr) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> value = json::as_int64(*member);
  // Values that as_int64 cannot give, negatives and values above UINT32_MAX all read as none; for
  // example, -1 or 5000000000 give none, and 42 gives 42.
  if (!value || *value < 0 || *value > std::int64_t{UINT32_MAX}) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

std::optional<ListingShortfall> listing_shortfall(const json::Json& result, std::size_t returned) {
  const json::Json* done = json::find_member(result, "done");
  const std::optional<std::uint32_t> total = record_count_member(result, "totalSize");
  // Only a JSON true counts; a string "true" or a missing "done" leaves the listing not whole.
  const bool reported_done = done != nullptr && done->is_boolean() && done->get<bool>();
  // Example: done true, totalSize 2500 and 2000 records returned gives the shortfall {2000, 2500};
  // totalSize 2000 gives none.
  if (reported_done && total && *total == returned) {
    return std::nullopt;
  }
  return ListingShortfall{returned, total};
}

std::expected<json::Json, cli::CliCommandError>
run_record_query(const cli::CatalogContext& context, std::string_view alias, std::string_view soql,
                 const concurrency::CancellationProbe& probe) {
  auto response = cli::run_catalog_command(
      context, {"data", "query", "--query", std::string(soql), "--target-org", std::string(alias)},
      kRecordQueryLabel, kRecordQueryHint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  const json::Json* result = json::find_member(response->envelope(), "result");
  // A successful run whose envelope has no object `result` is still a failure, with the same label
  // and hint as a failed run.
  if (result == nullptr || !result->is_object()) {
    return std::unexpected(cli::invalid_cli_response(kRecordQueryLabel, kRecordQueryHint,
                                                     "result is missing or is not an object"));
  }
  return *result;
}

std::expected<std::optional<std::string>, cli::CliCommandError>
query_user_profile_id(const cli::CatalogContext& context, std::string_view alias,
                      std::string_view username, const concurrency::CancellationProbe& probe) {
  auto result =
      run_record_query(context, alias,
                       fmt::format("SELECT ProfileId FROM User WHERE Username = '{}' LIMIT 1",
                                   escape_soql_literal(username)),
                       probe);
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  const json::Json* records = json::find_member(*result, "records");
  // A missing, non-array or empty records list means no such user, which is an empty answer and
  // not an error.
  if (records == nullptr || !records->is_array() || records->empty()) {
    return std::nullopt;
  }
  // Only the first record is read, which the LIMIT 1 makes the only one; a ProfileId that is
  // absent or not text reads as none.
  const auto profile_id = json::string_member(records->front(), "ProfileId");
  if (!profile_id) {
    return std::nullopt;
  }
  return std::string(*profile_id);
}

} // namespace quillmark::cli
