// The standard tabs of an org, from its TabDefinition records.
#include "cli/catalogs/standard_tabs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/catalogs/catalog_reading.h"
#include "cli/cli_envelope.h"
#include "metadata_types/name_rules.h"

namespace quillmark::cli::catalogs {
namespace {

using json::Json;

// The query sorts by Name and the loop keeps that order, so the returned tabs come out sorted by
// Name; IsCustom is selected only to filter rows.
constexpr std::string_view kStandardTabQuery =
    "SELECT DurableId, Name, SobjectName, IsCustom FROM TabDefinition ORDER BY Name";

} // namespace

std::expected<std::vector<ListedComponent>, CliCommandError>
list_standard_tabs(const CatalogContext& context, std::string_view alias,
                   const concurrency::CancellationProbe& probe) {
  // Any malformed row fails the whole listing with one invalid-response message; bad rows are
  // never skipped.
  const auto invalid = [](std::string_view detail) {
    return std::unexpected(invalid_cli_response(kStandardTabLabel, kStandardTabHint, detail));
  };
  // A failure to run or interpret the query is passed back unchanged.
  auto answer = run_record_query(context, kStandardTabQuery, alias, kStandardTabLabel,
                                 kStandardTabHint, probe);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  const Json* records = answer->records;
  std::vector<ListedComponent> tabs;
  for (std::size_t index = 0; index < records->size(); ++index) {
    const Json& record = (*records)[index];
    const std::string path = entry_path("result.records", index);
    if (!record.is_object()) {
      return invalid(fmt::format("{} entry is not an object", path));
    }
    // IsCustom is checked before Name, so a custom tab with a missing or blank Name is skipped
    // rather than failing the listing.
    const Json* is_custom = json::find_member(record, "IsCustom");
    if (is_custom == nullptr || !is_custom->is_boolean()) {
      return invalid(fmt::format("{}.IsCustom must be a boolean", path));
    }
    if (is_custom->get<bool>()) {
      continue;
    }
    const auto name = json::string_member(record, "Name");
    if (!name || is_blank(*name)) {
      return invalid(fmt::format("{}.Name must be non-blank text", path));
    }
    // Non-custom rows whose name fails the standard tab rule are dropped without any error.
    if (!metadata_types::is_standard_tab_name(*name)) {
      continue;
    }
    // The tab name is given twice, so the entry's identity and its label are the same text.
    tabs.push_back({std::string{*name}, std::string{*name}, ComponentOrigin::StandardTab});
  }
  return tabs;
}

} // namespace quillmark::cli::catalogs
