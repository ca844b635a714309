// The query layer of dependency auto-selection: the Tooling API queries and metadata listings
// it runs through the Salesforce CLI, their SOQL texts, the checks on each answer, and the
// registry of record ids the answers are read into.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "domain/dependency_warnings.h"
#include "json/json.h"
#include "metadata_types/component_key.h"
#include "progress/progress_reporter.h"

namespace quillmark::dependency {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;

inline constexpr std::chrono::seconds kDependencyCommandTimeout{120};
inline constexpr std::string_view kDependencyQueryOperation = "dependency query";
inline constexpr std::size_t kDependencyQueryWorkers = 4;

// Counters of the identity chunks of one resolution, for progress.
struct IdChunkCounter {
  std::mutex mutex;
  std::uint32_t done = 0;
  std::uint32_t total = 0;
};

// One per call of the dependency resolver port; owned by the caller.
struct DependencyQueryContext {
  IdChunkCounter id_chunks;
  std::shared_ptr<const progress::ProgressReporter> progress;
  // The gateway and the time-out of every command.
  cli::CatalogContext cli;
};

DependencyQueryContext&
with_dependency_progress(DependencyQueryContext& context,
                         std::shared_ptr<const progress::ProgressReporter> progress);

enum class DependencyQueryKind {
  CustomFieldsByObject,
  CustomFieldsById,
  EntitiesByDurableId,
  EntitiesByName,
  Dependencies,
};

struct ToolingQueryResult {
  std::vector<json::Json> records;
  // The answer's totalSize when it is a non-negative integer, else the number of records.
  std::uint64_t total_size = 0;
};

using QueryOutcome = std::expected<ToolingQueryResult, cli::CliCommandError>;

// "'" + value + "'": the values are ids and API names read from the org and the source, which
// never hold a quote or a backslash; callers check with `is_quotable_soql_value` first.
std::string quote_soql_literal(std::string_view value);
bool is_quotable_soql_value(std::string_view value);
std::string soql_in_list(const std::vector<std::string>& values);

// The kind's SOQL prefix, "(", the quoted values joined by ", ", ")".
std::string dependency_query_text(DependencyQueryKind kind, const std::vector<std::string>& values);

// Keeps the values a query can carry; each other one becomes a warning and is not queried.
std::vector<std::string> quotable_values(std::vector<std::string> values,
                                         domain::DependencyWarnings& warnings);

// `sf data query --query {soql} --use-tooling-api --target-org {org}` with its checks.
QueryOutcome run_tooling_query(const DependencyQueryContext& context, std::string_view org,
                               std::string_view soql, const concurrency::CancellationProbe& probe);

// `sf org list metadata --metadata-type {package.xml name} --target-org {org}`: the entries.
std::expected<std::vector<json::Json>, cli::CliCommandError>
run_dependency_listing(const DependencyQueryContext& context, std::string_view org,
                       MetadataType type, const concurrency::CancellationProbe& probe);

// Up to 200 object API names resolved by name, or one type resolved through its listing.
struct IdentityWorkItem {
  std::variant<std::vector<std::string>, MetadataType> work;
};

// Runs chunks of one kind, or identity items, through the bounded parallel map with 4 workers
// under "dependency query"; results in item order or the failure of the lowest item index.
std::expected<std::vector<ToolingQueryResult>, cli::CliCommandError>
run_parallel_dependency_queries(const DependencyQueryContext& context, std::string_view org,
                                DependencyQueryKind kind,
                                std::vector<std::vector<std::string>> chunks,
                                const concurrency::CancellationProbe& probe);

using IdentityResult = std::variant<ToolingQueryResult, std::vector<json::Json>>;

std::expected<std::vector<IdentityResult>, cli::CliCommandError>
run_parallel_metadata_listings(const DependencyQueryContext& context, std::string_view org,
                               std::vector<IdentityWorkItem> items,
                               const concurrency::CancellationProbe& probe);

// Record ids, all in their 15-character form, and the components and objects they stand for.
struct ComponentIdRegistry {
  std::map<std::string, metadata_types::ComponentKey> id_to_key;
  std::map<metadata_types::ComponentKey, std::string> key_to_id;
  std::map<std::string, std::string> entity_id_to_name;
  std::map<std::string, std::string> entity_name_to_id;
};

// The first 15 characters: the 15- and 18-character forms of one record compare equal.
std::string id15(std::string_view id);

// A member counts only as a string whose trimmed text is not empty.
std::optional<std::string> text_member(const json::Json& record, std::string_view name);

void register_component_id(ComponentIdRegistry& registry, metadata_types::ComponentKey key,
                           const std::string& id);
// Records the entity both ways and, for a local custom object, metadata type or platform event,
// its component id.
void register_entity_definition(ComponentIdRegistry& registry, const std::string& entity_id,
                                const std::string& name);
void read_entity_definition_rows(ComponentIdRegistry& registry,
                                 const std::vector<json::Json>& records);
void read_listing_entries(ComponentIdRegistry& registry, MetadataType type,
                          const std::vector<json::Json>& entries);
// Local custom fields as "Object.Name__c"; managed ones and unknown entities are skipped.
void read_custom_field_rows(ComponentIdRegistry& registry, const std::vector<json::Json>& records);

// An entity id as TableEnumOrId carries it: "01I…", 15 or 18 characters.
bool is_entity_id(std::string_view value);

struct DependencyEdge {
  std::string component_id;
  std::string referenced_id;
  std::string referenced_type;
  std::string referenced_name;
  std::optional<std::string> referenced_namespace;

  friend bool operator==(const DependencyEdge&, const DependencyEdge&) = default;
  friend auto operator<=>(const DependencyEdge&, const DependencyEdge&) = default;
};

std::optional<DependencyEdge> read_dependency_row(const json::Json& record);

} // namespace quillmark::dependency
