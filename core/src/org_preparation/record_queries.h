// The record queries of the org preparation: counting and listing the records that lack a key.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::org_preparation {

struct RecordQueryContext {
  std::shared_ptr<const cli::CliGateway> gateway;
  // Of one record query or bulk results command.
  std::chrono::nanoseconds query_timeout;
  // Of the bulk upsert.
  std::chrono::nanoseconds bulk_timeout;

  cli::CatalogContext catalog() const { return {gateway, query_timeout}; }
};

// "SELECT COUNT() FROM {object} WHERE {key_field} = null", or every record without a key field.
std::expected<std::uint32_t, cli::CliCommandError>
query_record_count(const RecordQueryContext& context, std::string_view alias,
                   std::string_view object, const std::optional<std::string>& key_field,
                   const concurrency::CancellationProbe& probe);

// The Ids of "SELECT Id FROM {object} WHERE {key_field} = null ORDER BY Id". The listing must be
// whole: the CLI stops at its query limit and still answers success, and keying only part of
// the records while reporting the object done would be a silent loss.
std::expected<std::vector<std::string>, cli::CliCommandError>
query_record_list(const RecordQueryContext& context, std::string_view alias,
                  std::string_view object, std::string_view key_field,
                  const concurrency::CancellationProbe& probe);

// The Id of each record of `object` in order; the detail of the first record without an Id
// text, or with one of another shape than a Salesforce record Id: the Ids go into the keys CSV
// of a bulk upsert, and their reversed text becomes the key the record transfer matches by.
std::expected<std::vector<std::string>, std::string> record_ids_of_query(const json::Json& result,
                                                                         std::string_view object);

} // namespace quillmark::org_preparation
