// Complete record listings by data query: product bundles, constraint models and the records
// of any query, refused when the CLI says the listing was cut short.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/catalogs/listed_component.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::cli::catalogs {

inline constexpr std::string_view kRecordListingLabel = "Revenue Cloud record listing command";
inline constexpr std::string_view kRecordListingHint =
    "Verify the selected Salesforce org is authenticated and retry component loading.";

// The records of the query in their order, any JSON type. Fails when "done" is false or a
// "totalSize" integer differs from the number of records. `alias` must not be blank.
std::expected<std::vector<json::Json>, CliCommandError>
run_record_listing_query(const CatalogContext& context, std::string_view query,
                         std::string_view alias, const concurrency::CancellationProbe& probe);

// Every record must be a JSON object; kept exactly as written, member order included.
std::expected<std::vector<json::Json>, CliCommandError>
list_revenue_cloud_records(const CatalogContext& context, std::string_view alias,
                           std::string_view query, const concurrency::CancellationProbe& probe);

// The org's bundle products by name.
std::expected<std::vector<ListedComponent>, CliCommandError>
list_bundle_products(const CatalogContext& context, std::string_view alias,
                     const concurrency::CancellationProbe& probe);

// The org's own constraint models by API name, labelled with their names; models of a package
// namespace are left out.
std::expected<std::vector<ListedComponent>, CliCommandError>
list_constraint_models(const CatalogContext& context, std::string_view alias,
                       const concurrency::CancellationProbe& probe);

// The member's text when it is present and not blank, untrimmed.
std::expected<std::string, CliCommandError> record_listing_text_field(const json::Json& record,
                                                                      std::string_view member);

} // namespace quillmark::cli::catalogs
