// Complete record listings by data query: product bundles, constraint models and the records
// of any query, refused when the CLI says the listing was cut short.
#include "cli/catalogs/record_listings.h"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/catalogs/catalog_reading.h"
#include "cli/cli_envelope.h"
#include "cli/record_queries.h"

namespace quillmark::cli::catalogs {
namespace {

using json::Json;

// Bundles come back in the order of the query's ORDER BY Name, and the code keeps that order.
constexpr std::string_view kBundleQuery =
    "SELECT Id, Name FROM Product2 WHERE Type = 'Bundle' ORDER BY Name";
// The namespace prefix comes from the related ExpressionSetDefinition and is used to drop packaged
// models.
constexpr std::string_view kConstraintModelQuery =
    "SELECT Id, Name, ApiName, ExpressionSetDefinition.NamespacePrefix FROM ExpressionSet "
    "WHERE UsageType = 'Constraint' ORDER BY ApiName";

// Every failure of these listings carries the record listing label and hint.
std::unexpected<CliCommandError> invalid_listing(std::string_view detail) {
  return std::unexpected(invalid_cli_response(kRecordListingLabel, kRecordListingHint, detail));
}

} // namespace

std::expected<std::vector<Json>, CliCommandError>
run_record_listing_query(const CatalogContext& context, std::string_view query,
                         std::string_view alias, const concurrency::CancellationProbe& probe) {
  // A blank alias throws here, and that also covers `list_revenue_cloud_records`, which passes its
  // alias straight through.
  if (is_blank(alias)) {
    throw std::logic_error("Org alias must not be blank");
  }
  // `run_record_query` has already made sure records is an array, so the code below uses it
  // without further checks.
  auto answer =
      run_record_query(context, query, alias, kRecordListingLabel, kRecordListingHint, probe);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  const Json* records = answer->records;
  // A listing cut short would silently miss records in a transfer.
  if (cli::listing_shortfall(*answer->result, records->size())) {
    return invalid_listing(
        "result is a truncated listing (done is false or totalSize does not match "
        "the returned records)");
  }
  // The records are copied because the answer that owns their document ends with this call.
  return std::vector<Json>(records->begin(), records->end());
}

std::expected<std::vector<Json>, CliCommandError>
list_revenue_cloud_records(const CatalogContext& context, std::string_view alias,
                           std::string_view query, const concurrency::CancellationProbe& probe) {
  auto records = run_record_listing_query(context, query, alias, probe);
  if (!records) {
    return records;
  }
  // Every record must be an object, and the first one that is not fails the whole listing.
  for (const Json& record : *records) {
    if (!record.is_object()) {
      return invalid_listing("result.records[] is not an object");
    }
  }
  return records;
}

// The detail names "result.records[]" without an index, so it does not say which record failed.
std::expected<std::string, CliCommandError> record_listing_text_field(const Json& record,
                                                                      std::string_view member) {
  const auto value = json::string_member(record, member);
  if (!value || is_blank(*value)) {
    return invalid_listing(fmt::format("result.records[].{} must be non-empty text", member));
  }
  return std::string{*value};
}

std::expected<std::vector<ListedComponent>, CliCommandError>
list_bundle_products(const CatalogContext& context, std::string_view alias,
                     const concurrency::CancellationProbe& probe) {
  auto records = run_record_listing_query(context, kBundleQuery, alias, probe);
  if (!records) {
    return std::unexpected(std::move(records.error()));
  }
  std::vector<ListedComponent> bundles;
  bundles.reserve(records->size());
  for (const Json& record : *records) {
    auto name = record_listing_text_field(record, "Name");
    if (!name) {
      return std::unexpected(std::move(name.error()));
    }
    // The name is copied as the label before it is moved into the component.
    std::string label = *name;
    bundles.push_back({std::move(*name), std::move(label), ComponentOrigin::Own});
  }
  return bundles;
}

std::expected<std::vector<ListedComponent>, CliCommandError>
list_constraint_models(const CatalogContext& context, std::string_view alias,
                       const concurrency::CancellationProbe& probe) {
  auto records = run_record_listing_query(context, kConstraintModelQuery, alias, probe);
  if (!records) {
    return std::unexpected(std::move(records.error()));
  }
  std::vector<ListedComponent> models;
  for (const Json& record : *records) {
    auto api_name = record_listing_text_field(record, "ApiName");
    if (!api_name) {
      return std::unexpected(std::move(api_name.error()));
    }
    // When ExpressionSetDefinition is missing, there is no prefix, and the model is kept as
    // unpackaged.
    const Json* definition = json::find_member(record, "ExpressionSetDefinition");
    const auto prefix =
        definition != nullptr ? json::string_member(*definition, "NamespacePrefix") : std::nullopt;
    // A model with a non-blank prefix is dropped only after its ApiName has been checked, so a
    // packaged model without an ApiName still fails the listing.
    if (prefix && !is_blank(*prefix)) {
      continue;
    }
    const auto name = json::string_member(record, "Name");
    // Name is optional: when it is missing or blank, the label falls back to the ApiName.
    std::string label = name && !is_blank(*name) ? std::string{*name} : *api_name;
    models.push_back({std::move(*api_name), std::move(label), ComponentOrigin::Own});
  }
  return models;
}

} // namespace quillmark::cli::catalogs
