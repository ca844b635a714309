// The Tooling API queries and listings of dependency auto-selection, and reading their rows.
#include "dependency/tooling_queries.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cli_envelope.h"
#include "cli/parallel_cli_failure.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::dependency {
namespace {

// These labels and the hint go into every CLI failure these commands report, so a query failure
// can be told apart from a listing failure.
constexpr std::string_view kQueryLabel = "dependency query command";
constexpr std::string_view kListingLabel = "dependency listing command";
constexpr std::string_view kHint =
    "Verify the selected Salesforce org is authenticated and retry the comparison.";

struct QueryPrefix {
  DependencyQueryKind kind;
  std::string_view prefix;
};

// Each prefix ends with "IN ", so `dependency_query_text` can append the parenthesised list. The
// table holds one row for each of the five query kinds.
constexpr std::array<QueryPrefix, 5> kQueryPrefixes = {{
    {DependencyQueryKind::CustomFieldsByObject,
     "SELECT Id, DeveloperName, TableEnumOrId, NamespacePrefix FROM CustomField WHERE "
     "TableEnumOrId IN "},
    {DependencyQueryKind::CustomFieldsById,
     "SELECT Id, DeveloperName, TableEnumOrId, NamespacePrefix FROM CustomField WHERE Id IN "},
    {DependencyQueryKind::EntitiesByDurableId,
     "SELECT DurableId, QualifiedApiName FROM EntityDefinition WHERE DurableId IN "},
    {DependencyQueryKind::EntitiesByName,
     "SELECT DurableId, QualifiedApiName FROM EntityDefinition WHERE QualifiedApiName IN "},
    {DependencyQueryKind::Dependencies,
     "SELECT MetadataComponentId, MetadataComponentType, MetadataComponentName, "
     "RefMetadataComponentId, RefMetadataComponentType, RefMetadataComponentName, "
     "RefMetadataComponentNamespace FROM MetadataComponentDependency WHERE MetadataComponentId "
     "IN "},
}};

// The search result is dereferenced without an end check, which holds only while every kind has a
// row in the table above.
std::string_view query_prefix(DependencyQueryKind kind) {
  return std::find_if(kQueryPrefixes.begin(), kQueryPrefixes.end(),
                      [&](const QueryPrefix& row) { return row.kind == kind; })
      ->prefix;
}

// Fixes the worker count and the operation name, so every parallel run here shares the same bound
// and progress label.
template <typename Item, typename Body>
auto run_in_parallel(std::vector<Item> items, const concurrency::CancellationProbe& probe,
                     Body body) {
  return concurrency::parallel_map(std::move(items), kDependencyQueryWorkers,
                                   kDependencyQueryOperation, probe, std::move(body));
}

} // namespace

// Returns the same context, so the call can be chained.
DependencyQueryContext&
with_dependency_progress(DependencyQueryContext& context,
                         std::shared_ptr<const progress::ProgressReporter> progress) {
  context.progress = std::move(progress);
  return context;
}

// Only a single quote or a backslash disqualifies a value: "O'Hara" is rejected, "Account" passes.
bool is_quotable_soql_value(std::string_view value) {
  return value.find_first_of("'\\") == std::string_view::npos;
}

// No escaping is attempted. An unquotable value throws, so values must pass `quotable_values`
// before any text is built.
std::string quote_soql_literal(std::string_view value) {
  if (!is_quotable_soql_value(value)) {
    // Values are checked before any query starts; reaching here is a programming fault.
    throw std::logic_error(fmt::format("SOQL literal must not contain a quote: {}", value));
  }
  return fmt::format("'{}'", value);
}

// {"a", "b"} becomes "'a', 'b'". An empty vector gives the empty string, so a query over no values
// ends in "IN ()".
std::string soql_in_list(const std::vector<std::string>& values) {
  std::string list;
  for (const std::string& value : values) {
    if (!list.empty()) {
      list += ", ";
    }
    list += quote_soql_literal(value);
  }
  return list;
}

// Example: EntitiesByName over {"Account", "Invoice__c"} ends in "WHERE QualifiedApiName IN
// ('Account', 'Invoice__c')".
std::string dependency_query_text(DependencyQueryKind kind,
                                  const std::vector<std::string>& values) {
  return fmt::format("{}({})", query_prefix(kind), soql_in_list(values));
}

// The surviving values keep their original order, and each rejected value adds one warning naming
// it.
std::vector<std::string> quotable_values(std::vector<std::string> values,
                                         domain::DependencyWarnings& warnings) {
  std::vector<std::string> kept;
  kept.reserve(values.size());
  for (std::string& value : values) {
    if (is_quotable_soql_value(value)) {
      kept.push_back(std::move(value));
    } else {
      domain::push_dependency_warning(
          warnings, fmt::format("'{}' cannot be written into a dependency query; its "
                                "dependencies were not queried.",
                                value));
    }
  }
  return kept;
}

// A failure of the command itself passes through unchanged. After that, `result` must be an object
// and `result.records` an array, or the answer counts as an invalid CLI response.
QueryOutcome run_tooling_query(const DependencyQueryContext& context, std::string_view org,
                               std::string_view soql, const concurrency::CancellationProbe& probe) {
  auto response = cli::run_catalog_command(context.cli,
                                           {"data", "query", "--query", std::string(soql),
                                            "--use-tooling-api", "--target-org", std::string(org)},
                                           kQueryLabel, kHint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  const json::Json* result = json::find_member(response->envelope(), "result");
  if (result == nullptr || !result->is_object()) {
    return std::unexpected(
        cli::invalid_cli_response(kQueryLabel, kHint, "result is missing or is not an object"));
  }
  const json::Json* records = json::find_member(*result, "records");
  if (records == nullptr || !records->is_array()) {
    return std::unexpected(cli::invalid_cli_response(
        kQueryLabel, kHint, "result.records is missing or is not an array"));
  }
  // `total_size` starts as the record count and is replaced only when totalSize reads as an
  // unsigned 64-bit integer. Example: 3 records with totalSize 2500 report 2500; with totalSize
  // absent or "x" they report 3.
  ToolingQueryResult answer{{records->begin(), records->end()}, records->size()};
  if (const json::Json* total = json::find_member(*result, "totalSize")) {
    if (const auto size = json::as_uint64(*total)) {
      answer.total_size = *size;
    }
  }
  return answer;
}

std::expected<std::vector<json::Json>, cli::CliCommandError>
run_dependency_listing(const DependencyQueryContext& context, std::string_view org,
                       MetadataType type, const concurrency::CancellationProbe& probe) {
  auto response = cli::run_catalog_command(context.cli,
                                           {"org", "list", "metadata", "--metadata-type",
                                            metadata_types::type_descriptor(type).package_xml_name,
                                            "--target-org", std::string(org)},
                                           kListingLabel, kHint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  const json::Json* result = json::find_member(response->envelope(), "result");
  // Unlike a query answer, a listing's `result` must itself be the array of entries.
  if (result == nullptr || !result->is_array()) {
    return std::unexpected(cli::invalid_cli_response(
        kListingLabel, kHint, "result is missing or is not an array of metadata entries"));
  }
  return std::vector<json::Json>(result->begin(), result->end());
}

std::expected<std::vector<ToolingQueryResult>, cli::CliCommandError>
run_parallel_dependency_queries(const DependencyQueryContext& context, std::string_view org,
                                DependencyQueryKind kind,
                                std::vector<std::vector<std::string>> chunks,
                                const concurrency::CancellationProbe& probe) {
  // Each chunk becomes one query of the same kind. The body gets the probe that the map hands to
  // each item, not the outer one.
  return run_in_parallel(std::move(chunks), probe,
                         [&](std::vector<std::string> chunk,
                             const concurrency::CancellationProbe& group) -> QueryOutcome {
                           return run_tooling_query(context, org,
                                                    dependency_query_text(kind, chunk), group);
                         });
}

std::expected<std::vector<IdentityResult>, cli::CliCommandError>
run_parallel_metadata_listings(const DependencyQueryContext& context, std::string_view org,
                               std::vector<IdentityWorkItem> items,
                               const concurrency::CancellationProbe& probe) {
  return run_in_parallel(
      std::move(items), probe,
      [&](IdentityWorkItem item, const concurrency::CancellationProbe& group)
          -> std::expected<IdentityResult, cli::CliCommandError> {
        // A name list is resolved by an EntitiesByName query and anything else by listing the
        // type. The result variant holds the matching alternative: a query result or the listing
        // entries.
        if (const auto* names = std::get_if<std::vector<std::string>>(&item.work)) {
          auto answer = run_tooling_query(
              context, org, dependency_query_text(DependencyQueryKind::EntitiesByName, *names),
              group);
          if (!answer) {
            return std::unexpected(std::move(answer.error()));
          }
          return IdentityResult{std::move(*answer)};
        }
        auto entries =
            run_dependency_listing(context, org, std::get<MetadataType>(item.work), group);
        if (!entries) {
          return std::unexpected(std::move(entries.error()));
        }
        return IdentityResult{std::move(*entries)};
      });
}

// Example: an 18-character id keeps its first 15 characters, so it matches the same record read
// elsewhere in its 15-character form.
std::string id15(std::string_view id) {
  return std::string(text::take_scalar_values(id, 15));
}

// Missing, non-string and blank members all read as none. A kept value is trimmed, so "  Account "
// returns "Account".
std::optional<std::string> text_member(const json::Json& record, std::string_view name) {
  const auto value = json::string_member(record, name);
  if (!value) {
    return std::nullopt;
  }
  const std::string_view trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

// Repeated registrations overwrite both maps. Re-registering an id under a new key moves
// `id_to_key`, but the old key's `key_to_id` entry still names that id.
void register_component_id(ComponentIdRegistry& registry, metadata_types::ComponentKey key,
                           const std::string& id) {
  registry.id_to_key.insert_or_assign(id, key);
  registry.key_to_id.insert_or_assign(std::move(key), id);
}

void register_entity_definition(ComponentIdRegistry& registry, const std::string& entity_id,
                                const std::string& name) {
  registry.entity_id_to_name.insert_or_assign(entity_id, name);
  registry.entity_name_to_id.insert_or_assign(name, entity_id);
  // Only names the name rules map to an object kind become components; the others stay in the
  // entity maps alone.
  if (const auto kind = metadata_types::object_kind_from_api_name(name)) {
    register_component_id(registry, {*kind, name}, entity_id);
  }
}

// A row missing either member is skipped. Durable ids are shortened, so later lookups by
// `TableEnumOrId` match.
void read_entity_definition_rows(ComponentIdRegistry& registry,
                                 const std::vector<json::Json>& records) {
  for (const json::Json& record : records) {
    const auto durable_id = text_member(record, "DurableId");
    const auto name = text_member(record, "QualifiedApiName");
    if (durable_id && name) {
      register_entity_definition(registry, id15(*durable_id), *name);
    }
  }
}

void read_listing_entries(ComponentIdRegistry& registry, MetadataType type,
                          const std::vector<json::Json>& entries) {
  for (const json::Json& entry : entries) {
    const auto id = text_member(entry, "id");
    const auto full_name = text_member(entry, "fullName");
    if (id && full_name) {
      // The listing's fullName is kept as written; only the id is shortened.
      register_component_id(registry, {type, *full_name}, id15(*id));
    }
  }
}

bool is_entity_id(std::string_view value) {
  // Example: "01I5e000000AbCd" (15 characters) counts as an entity id. "Account" does not, and
  // neither does any "01I" value of another length.
  return value.starts_with("01I") && (value.size() == 15 || value.size() == 18);
}

void read_custom_field_rows(ComponentIdRegistry& registry, const std::vector<json::Json>& records) {
  for (const json::Json& record : records) {
    const auto id = text_member(record, "Id");
    const auto developer_name = text_member(record, "DeveloperName");
    const auto table = text_member(record, "TableEnumOrId");
    // A row with any namespace prefix is a managed field and is skipped, as are rows that lack an
    // id, a name or a table.
    if (!id || !developer_name || !table || text_member(record, "NamespacePrefix")) {
      continue;
    }
    std::string object = *table;
    // TableEnumOrId holds either an object name, used as it is, or an entity id that must already
    // be in the registry from entity definition rows. Otherwise the field is dropped, so entity
    // rows must be read first. Example: an id mapped to "Invoice__c" with DeveloperName "Amount"
    // yields "Invoice__c.Amount__c".
    if (is_entity_id(*table)) {
      const auto entity = registry.entity_id_to_name.find(id15(*table));
      if (entity == registry.entity_id_to_name.end()) {
        continue;
      }
      object = entity->second;
    }
    register_component_id(
        registry, {MetadataType::CustomField, fmt::format("{}.{}__c", object, *developer_name)},
        id15(*id));
  }
}

// Rows without the component id, referenced id or referenced type are dropped. The referenced name
// falls back to empty and the namespace stays optional. Both ids are shortened so they match the
// registry keys.
std::optional<DependencyEdge> read_dependency_row(const json::Json& record) {
  const auto component_id = text_member(record, "MetadataComponentId");
  const auto referenced_id = text_member(record, "RefMetadataComponentId");
  const auto referenced_type = text_member(record, "RefMetadataComponentType");
  if (!component_id || !referenced_id || !referenced_type) {
    return std::nullopt;
  }
  return DependencyEdge{id15(*component_id), id15(*referenced_id), *referenced_type,
                        text_member(record, "RefMetadataComponentName").value_or(""),
                        text_member(record, "RefMetadataComponentNamespace")};
}

} // namespace quillmark::dependency
