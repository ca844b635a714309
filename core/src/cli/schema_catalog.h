// Which fields an org has on a set of objects, from FieldDefinition queries in batches that
// are split until no answer can have been cut off at the row limit.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_response.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::cli {

// Every query asks for at most this many rows; an answer that reaches it may be cut off.
inline constexpr std::size_t kFieldQueryRowLimit = 2000;
inline constexpr std::size_t kFieldQueryBatchSize = 10;

struct ObjectFieldListing {
  // Objects that returned at least one field; names as the rows wrote them.
  std::set<std::string> objects;
  // (object, field) pairs.
  std::set<std::pair<std::string, std::string>> fields;

  friend bool operator==(const ObjectFieldListing&, const ObjectFieldListing&) = default;
};

struct ExternalKeyFieldListing {
  std::set<std::string> objects;
  // Only objects that have a qualifying field are keys.
  std::map<std::string, std::set<std::string>> external_keys;

  friend bool operator==(const ExternalKeyFieldListing&, const ExternalKeyFieldListing&) = default;
};

struct SchemaCatalogError {
  // The command, or a limit, failed.
  struct QueryFailed {
    std::string message;
  };
  // The answer has the wrong shape.
  struct InvalidReply {
    std::string message;
  };
  // The answer may not be complete.
  struct IncompleteReply {
    std::string message;
  };
  struct Cancelled {};

  std::variant<QueryFailed, InvalidReply, IncompleteReply, Cancelled> value;

  bool is_cancelled() const { return std::holds_alternative<Cancelled>(value); }
};

// The message of a failure; empty for `Cancelled`.
std::string schema_catalog_error_text(const SchemaCatalogError& error);

// Every field of the objects whose names are valid API identifiers (others are dropped);
// nothing runs when none is. Queries 10 objects at a time.
std::expected<ObjectFieldListing, SchemaCatalogError>
list_object_fields(const CatalogContext& context, std::string_view target_org,
                   const std::set<std::string>& object_names,
                   const concurrency::CancellationProbe& probe);

// Per object, the custom fields marked as external IDs, and the record-matching field of the
// Revenue Cloud preparation. Queries all objects at once.
std::expected<ExternalKeyFieldListing, SchemaCatalogError>
list_external_key_fields(const CatalogContext& context, std::string_view target_org,
                         const std::set<std::string>& object_names,
                         const concurrency::CancellationProbe& probe);

// One batch query, retried once after a failure that may be passing.
std::expected<CliResponse, SchemaCatalogError>
query_fields_chunk_with_retry(const CatalogContext& context, std::string_view target_org,
                              std::string_view soql, const concurrency::CancellationProbe& probe);

// One attempt: the clean answer, or a failure that says whether another attempt may help.
struct FieldQueryFailure {
  SchemaCatalogError error;
  bool retryable = false;
};
std::expected<CliResponse, FieldQueryFailure>
query_object_fields_chunk(const CatalogContext& context, std::string_view target_org,
                          std::string_view soql, const concurrency::CancellationProbe& probe);

// CLI error text made fit for a message: secrets redacted, white space collapsed, at most
// 2,000 characters.
std::string redact_query_error_text(std::string_view text);

// The records of a complete, unwarned answer.
std::expected<std::vector<json::Json>, SchemaCatalogError>
check_query_response(const json::Json& answer);

} // namespace quillmark::cli
