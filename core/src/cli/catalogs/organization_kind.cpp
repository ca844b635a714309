// The edition and sandbox flag of one org, from its Organization record.
#include "cli/catalogs/organization_kind.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/catalogs/catalog_reading.h"
#include "cli/cli_envelope.h"

namespace quillmark::cli::catalogs {
namespace {

// LIMIT 1 asks for a single row, and only the first record is read.
constexpr std::string_view kOrganizationQuery =
    "SELECT OrganizationType, IsSandbox FROM Organization LIMIT 1";

} // namespace

std::expected<OrganizationKind, CliCommandError>
query_organization_kind(const CatalogContext& context, std::string_view alias,
                        const concurrency::CancellationProbe& probe) {
  // A blank alias is a caller error and throws instead of running a query.
  if (is_blank(alias)) {
    throw std::logic_error("Alias must not be blank");
  }
  const auto invalid = [](std::string_view detail) {
    return std::unexpected(
        invalid_cli_response(kOrganizationQueryLabel, kOrganizationQueryHint, detail));
  };
  // The query runs through `run_catalog_command` directly, so the records array is found and
  // checked here, including that it is not empty.
  auto response = run_catalog_command(context,
                                      {"data", "query", "--query", std::string{kOrganizationQuery},
                                       "--target-org", std::string{alias}},
                                      kOrganizationQueryLabel, kOrganizationQueryHint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  const json::Json* result = json::find_member(response->envelope(), "result");
  const json::Json* records = result != nullptr ? json::find_member(*result, "records") : nullptr;
  // An empty array fails, so an org that returns no Organization row never yields a default kind.
  if (records == nullptr || !records->is_array() || records->empty()) {
    return invalid("result.records is missing, not an array, or empty");
  }
  const json::Json& first = records->front();
  // The flag is checked first: it is what the production check needs most.
  const json::Json* is_sandbox = json::find_member(first, "IsSandbox");
  // The flag is checked before the type, so when both members are bad the detail names IsSandbox.
  if (is_sandbox == nullptr || !is_sandbox->is_boolean()) {
    return invalid("result.records[0].IsSandbox must be boolean");
  }
  const auto organization_type = json::string_member(first, "OrganizationType");
  // Blank text fails as well, though the message names only text.
  if (!organization_type || is_blank(*organization_type)) {
    return invalid("result.records[0].OrganizationType must be text");
  }
  // The type is kept as written, without trimming.
  return OrganizationKind{std::string{*organization_type}, is_sandbox->get<bool>()};
}

} // namespace quillmark::cli::catalogs
