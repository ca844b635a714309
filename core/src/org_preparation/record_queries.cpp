// Counting and listing the records that lack a key, through the CLI's record query.
#include "org_preparation/record_queries.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cli_envelope.h"
#include "cli/record_queries.h"
#include "cli/rest.h"

namespace quillmark::org_preparation {
namespace {

// Every shape problem in a query answer becomes the same invalid-response error, carrying the
// record query's label and hint with the given detail.
std::unexpected<cli::CliCommandError> invalid_answer(std::string_view detail) {
  return std::unexpected(
      cli::invalid_cli_response(cli::kRecordQueryLabel, cli::kRecordQueryHint, detail));
}

std::string incomplete_listing_detail(const cli::ListingShortfall& shortfall) {
  // Without a total, only the returned count can be shown. With one, 2000 returned of 5200 reads
  // "(2000 of 5200 records)".
  if (!shortfall.total) {
    return fmt::format("the record list is incomplete ({} records, no total size)",
                       shortfall.returned);
  }
  return fmt::format("the record list is incomplete ({} of {} records)", shortfall.returned,
                     *shortfall.total);
}

} // namespace

std::expected<std::uint32_t, cli::CliCommandError>
query_record_count(const RecordQueryContext& context, std::string_view alias,
                   std::string_view object, const std::optional<std::string>& key_field,
                   const concurrency::CancellationProbe& probe) {
  // With a key field, only records whose key is null are counted. Without one, every record of the
  // object is counted. For object Account and field Key__c this gives "SELECT COUNT() FROM Account
  // WHERE Key__c = null".
  const std::string soql =
      key_field ? fmt::format("SELECT COUNT() FROM {} WHERE {} = null", object, *key_field)
                : fmt::format("SELECT COUNT() FROM {}", object);
  auto result = cli::run_record_query(context.catalog(), alias, soql, probe);
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  // A missing totalSize, or one that is not a count, is an invalid answer and is never taken as
  // zero.
  const std::optional<std::uint32_t> count = cli::record_count_member(*result, "totalSize");
  if (!count) {
    return invalid_answer("totalSize is missing or is not a count");
  }
  return *count;
}

std::expected<std::vector<std::string>, cli::CliCommandError>
query_record_list(const RecordQueryContext& context, std::string_view alias,
                  std::string_view object, std::string_view key_field,
                  const concurrency::CancellationProbe& probe) {
  // ORDER BY Id makes the listed Ids come back in the same order on every run.
  auto result = cli::run_record_query(
      context.catalog(), alias,
      fmt::format("SELECT Id FROM {} WHERE {} = null ORDER BY Id", object, key_field), probe);
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  auto ids = record_ids_of_query(*result, object);
  if (!ids) {
    return invalid_answer(ids.error());
  }
  // The number of Ids parsed is compared with what the answer reports. Any shortfall rejects the
  // whole listing, so no partial set of records is ever handed on to be keyed.
  if (auto shortfall = cli::listing_shortfall(*result, ids->size())) {
    return invalid_answer(incomplete_listing_detail(*shortfall));
  }
  return std::move(*ids);
}

std::expected<std::vector<std::string>, std::string> record_ids_of_query(const json::Json& result,
                                                                         std::string_view object) {
  // An empty records array yields an empty list. Only a missing member or one that is not an array
  // fails.
  const json::Json* records = json::find_member(result, "records");
  if (records == nullptr || !records->is_array()) {
    return std::unexpected("records is missing or is not an array");
  }
  std::vector<std::string> ids;
  ids.reserve(records->size());
  // The first bad record ends the parse, so a listing is either all valid Ids or an error.
  for (const json::Json& record : *records) {
    const auto id = json::string_member(record, "Id");
    if (!id) {
      return std::unexpected("a record carries no Id");
    }
    // Each Id must have the Salesforce record Id shape, not merely be present, because it is
    // written into the bulk CSV afterwards.
    if (!cli::is_salesforce_id(*id)) {
      return std::unexpected(
          fmt::format("a {} record carries an Id that is not a Salesforce record Id", object));
    }
    ids.emplace_back(*id);
  }
  return ids;
}

} // namespace quillmark::org_preparation
