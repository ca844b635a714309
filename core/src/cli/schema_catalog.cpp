// Which fields an org has on a set of objects, from FieldDefinition queries in batches that
// are split until no answer can have been cut off at the row limit.
#include "cli/schema_catalog.h"

#include <deque>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/catalogs/api_identifier.h"
#include "cli/gateway.h"
#include "cli/secret_redaction.h"
#include "regex/byte_pattern.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

using json::Json;

// Counted in Unicode scalar values, after white space is collapsed.
constexpr std::size_t kMaxErrorTextCharacters = 2000;
// A field of this name counts as an external key whatever its DataType says.
constexpr std::string_view kExternalIdFieldName = "TideloomExternalId__c";

using Batch = std::vector<std::string>;

// What differs between the two listings.
struct ListingRules {
  std::string_view blank_org_text;
  std::string_view soql_prefix;
  std::string_view overflow_template;
  // 0: every object in one first batch.
  std::size_t first_batch_size;
};

// The object-field listing starts from fixed-size batches; the external key listing below sends
// every object in one first batch and leaves it to splitting to bring row counts under the limit.
constexpr ListingRules kObjectFieldRules{
    "The org username is empty, so its object fields cannot be listed.",
    "SELECT EntityDefinition.QualifiedApiName, QualifiedApiName FROM FieldDefinition WHERE "
    "EntityDefinitionId IN ",
    "The object-field listing of '{}' does not fit one batch of {} rows, so it cannot be "
    "complete.",
    kFieldQueryBatchSize,
};

constexpr ListingRules kExternalKeyRules{
    "The org username is empty, so its external key fields cannot be listed.",
    "SELECT EntityDefinition.QualifiedApiName, QualifiedApiName, DataType FROM FieldDefinition "
    "WHERE EntityDefinitionId IN ",
    "The external key listing of '{}' does not fit one batch of {} rows, so it cannot be "
    "complete.",
    0,
};

// One field row, names trimmed.
struct FieldRow {
  std::string object;
  std::string field;
  // Points into the records of the reply being read, so it is valid only while `take_row` runs.
  const Json* record;
};

// Runs of white space become one blank, and a blank is written only before a later non-space, so
// leading and trailing runs vanish: "  a \n b  " becomes "a b".
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  while (!text.empty()) {
    const text::DecodedScalar scalar = text::decode_scalar(text);
    if (text::is_white_space(scalar.value)) {
      pending_blank = !out.empty();
    } else {
      if (pending_blank) {
        out.push_back(' ');
        pending_blank = false;
      }
      out.append(text.substr(0, scalar.length));
    }
    text.remove_prefix(scalar.length);
  }
  return out;
}

// A batch {"Account", "Contact"} gives the prefix followed by "('Account', 'Contact') LIMIT " and
// the row limit.
std::string soql_for(const ListingRules& rules, const Batch& batch) {
  std::string names;
  for (const std::string& name : batch) {
    if (!names.empty()) {
      names += ", ";
    }
    names += fmt::format("'{}'", name);
  }
  return fmt::format("{}({}) LIMIT {}", rules.soql_prefix, names, kFieldQueryRowLimit);
}

// None for a null object, a member that is missing or not a string, or one that is blank once
// trimmed.
std::optional<std::string> trimmed_text(const Json* object, std::string_view member) {
  if (object == nullptr) {
    return std::nullopt;
  }
  const auto value = json::string_member(*object, member);
  if (!value || text::trim_white_space(*value).empty()) {
    return std::nullopt;
  }
  return std::string{text::trim_white_space(*value)};
}

// A record without either name fails the whole listing instead of being skipped.
std::expected<FieldRow, SchemaCatalogError> read_row(const Json& record) {
  const Json* entity = json::find_member(record, "EntityDefinition");
  std::optional<std::string> object = entity != nullptr && entity->is_object()
                                          ? trimmed_text(entity, "QualifiedApiName")
                                          : std::nullopt;
  if (!object) {
    return std::unexpected(SchemaCatalogError{SchemaCatalogError::InvalidReply{
        "Salesforce field listing record has no EntityDefinition.QualifiedApiName"}});
  }
  std::optional<std::string> field = trimmed_text(&record, "QualifiedApiName");
  if (!field) {
    return std::unexpected(SchemaCatalogError{SchemaCatalogError::InvalidReply{
        "Salesforce field listing record has no QualifiedApiName"}});
  }
  return FieldRow{std::move(*object), std::move(*field), &record};
}

// Five names with a size of 2 give batches of 2, 2 and 1; a size of 0 gives one batch of all
// names, and no names give no batches, so no query is sent.
std::deque<Batch> first_batches(const std::vector<std::string>& names, std::size_t batch_size) {
  std::deque<Batch> queue;
  const std::size_t size = batch_size == 0 ? names.size() : batch_size;
  for (std::size_t start = 0; start < names.size(); start += size) {
    const std::size_t end = std::min(names.size(), start + size);
    queue.emplace_back(names.begin() + static_cast<std::ptrdiff_t>(start),
                       names.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return queue;
}

// Runs the batches of one listing and hands each field row to `take_row`. Nothing is kept
// from an answer that may have been cut off: its batch is split in halves and queued again.
std::expected<void, SchemaCatalogError>
run_listing(const CatalogContext& context, std::string_view target_org,
            const std::set<std::string>& object_names, const ListingRules& rules,
            const concurrency::CancellationProbe& probe,
            const std::function<void(const FieldRow&)>& take_row) {
  // A blank org fails before any name is checked or any query is run.
  if (text::trim_white_space(target_org).empty()) {
    return std::unexpected(
        SchemaCatalogError{SchemaCatalogError::QueryFailed{std::string{rules.blank_org_text}}});
  }
  // Names go into the query unquoted and unescaped, so only plain identifiers are admitted.
  std::vector<std::string> names;
  // Names that are not valid API identifiers are dropped without an error; the set gives them in
  // sorted order, once each.
  for (const std::string& name : object_names) {
    if (catalogs::is_valid_api_identifier(name)) {
      names.push_back(name);
    }
  }
  // Split halves go to the back of the queue, so the first batches are all tried before any half
  // of them.
  std::deque<Batch> queue = first_batches(names, rules.first_batch_size);
  while (!queue.empty()) {
    Batch batch = std::move(queue.front());
    queue.pop_front();
    // Checked before every query, including those for split halves.
    if (probe.is_cancelled()) {
      return std::unexpected(SchemaCatalogError{SchemaCatalogError::Cancelled{}});
    }
    auto response =
        query_fields_chunk_with_retry(context, target_org, soql_for(rules, batch), probe);
    if (!response) {
      return std::unexpected(std::move(response.error()));
    }
    auto records = check_query_response(response->envelope());
    if (!records) {
      return std::unexpected(std::move(records.error()));
    }
    // A reply with as many rows as the limit may have been cut off by LIMIT, hence ">=". A batch
    // of five is split into halves of 2 and 3; a single object that reaches the limit cannot be
    // split and fails the listing.
    if (records->size() >= kFieldQueryRowLimit) {
      if (batch.size() == 1) {
        return std::unexpected(SchemaCatalogError{SchemaCatalogError::QueryFailed{fmt::format(
            fmt::runtime(rules.overflow_template), batch.front(), kFieldQueryRowLimit)}});
      }
      const auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
      queue.emplace_back(batch.begin(), middle);
      queue.emplace_back(middle, batch.end());
      continue;
    }
    // Rows go to `take_row` one at a time, so a bad record ends the listing after earlier rows of
    // the same reply were handed over; the callers then return only the error.
    for (const Json& record : *records) {
      auto row = read_row(record);
      if (!row) {
        return std::unexpected(std::move(row.error()));
      }
      take_row(*row);
    }
  }
  return {};
}

// With no DataType the type reads as "", so only the named field above qualifies; otherwise a
// custom field ("__c") whose type text mentions "(External ID)" does.
bool is_external_key(const FieldRow& row) {
  if (row.field == kExternalIdFieldName) {
    return true;
  }
  const std::string_view data_type = json::string_member(*row.record, "DataType").value_or("");
  return row.field.ends_with("__c") && data_type.find("(External ID)") != std::string_view::npos;
}

// "{base} {detail}" with the standard error, else the standard output, as the detail.
std::string failure_message(std::string_view base, std::string_view stderr_text,
                            std::string_view stdout_text) {
  std::string detail = redact_query_error_text(stderr_text);
  if (detail.empty()) {
    detail = redact_query_error_text(stdout_text);
  }
  return detail.empty() ? std::string{base} : fmt::format("{} {}", base, detail);
}

// Not retryable: `query_fields_chunk_with_retry` returns it at once.
std::unexpected<FieldQueryFailure> final_failure(SchemaCatalogError error) {
  return std::unexpected(FieldQueryFailure{std::move(error), false});
}

// Retryable: the query is run one more time.
std::unexpected<FieldQueryFailure> retryable_query_failure(std::string message) {
  return std::unexpected(FieldQueryFailure{
      SchemaCatalogError{SchemaCatalogError::QueryFailed{std::move(message)}}, true});
}

} // namespace

// Alternatives that carry no message give an empty text.
std::string schema_catalog_error_text(const SchemaCatalogError& error) {
  return std::visit(
      [](const auto& variant) -> std::string {
        if constexpr (requires { variant.message; }) {
          return variant.message;
        } else {
          return {};
        }
      },
      error.value);
}

// Every object with at least one field row is recorded, together with each (object, field) pair.
std::expected<ObjectFieldListing, SchemaCatalogError>
list_object_fields(const CatalogContext& context, std::string_view target_org,
                   const std::set<std::string>& object_names,
                   const concurrency::CancellationProbe& probe) {
  ObjectFieldListing listing;
  auto ran = run_listing(context, target_org, object_names, kObjectFieldRules, probe,
                         [&](const FieldRow& row) {
                           listing.objects.insert(row.object);
                           listing.fields.emplace(row.object, row.field);
                         });
  if (!ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return listing;
}

std::expected<ExternalKeyFieldListing, SchemaCatalogError>
list_external_key_fields(const CatalogContext& context, std::string_view target_org,
                         const std::set<std::string>& object_names,
                         const concurrency::CancellationProbe& probe) {
  ExternalKeyFieldListing listing;
  // An object is recorded when it has any field row; `external_keys` only gains an entry for a
  // field that passes `is_external_key`.
  auto ran = run_listing(context, target_org, object_names, kExternalKeyRules, probe,
                         [&](const FieldRow& row) {
                           listing.objects.insert(row.object);
                           if (is_external_key(row)) {
                             listing.external_keys[row.object].insert(row.field);
                           }
                         });
  if (!ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return listing;
}

// At most two runs: a final failure is returned at once, a cancellation between the runs wins over
// the retry, and the second failure is returned whether or not it is retryable.
std::expected<CliResponse, SchemaCatalogError>
query_fields_chunk_with_retry(const CatalogContext& context, std::string_view target_org,
                              std::string_view soql, const concurrency::CancellationProbe& probe) {
  auto first = query_object_fields_chunk(context, target_org, soql, probe);
  if (first) {
    return std::move(*first);
  }
  if (!first.error().retryable) {
    return std::unexpected(std::move(first.error().error));
  }
  if (probe.is_cancelled()) {
    return std::unexpected(SchemaCatalogError{SchemaCatalogError::Cancelled{}});
  }
  auto second = query_object_fields_chunk(context, target_org, soql, probe);
  if (!second) {
    return std::unexpected(std::move(second.error().error));
  }
  return std::move(*second);
}

std::expected<CliResponse, FieldQueryFailure>
query_object_fields_chunk(const CatalogContext& context, std::string_view target_org,
                          std::string_view soql, const concurrency::CancellationProbe& probe) {
  auto response = context.gateway->run_json_command(
      {"data", "query", "--query", std::string{soql}, "--target-org", std::string{target_org}},
      std::nullopt, context.timeout, probe);
  if (!response) {
    const process::CliRunError& error = response.error();
    // Cancellation and a process that could not be run are final; a reply with no JSON, malformed
    // JSON, or an unclean success is retryable.
    if (error.is_cancelled()) {
      return final_failure(SchemaCatalogError{SchemaCatalogError::Cancelled{}});
    }
    if (const auto* not_run = std::get_if<process::CliRunError::ProcessFailure>(&error.value)) {
      std::string detail = redact_query_error_text(not_run->message);
      return final_failure(SchemaCatalogError{SchemaCatalogError::QueryFailed{
          fmt::format("Could not query the org's object fields. {}",
                      detail.empty() ? std::string{"unknown error"} : detail)}});
    }
    constexpr std::string_view kInvalidResponse =
        "Salesforce CLI returned an invalid object-field query response.";
    if (const auto* no_json = std::get_if<process::CliRunError::NoJson>(&error.value)) {
      return retryable_query_failure(
          failure_message(kInvalidResponse, no_json->stderr, no_json->stdout));
    }
    // Past the two checks above the error is read as MalformedJson; std::get throws
    // std::bad_variant_access if it holds any other alternative.
    const auto& malformed = std::get<process::CliRunError::MalformedJson>(error.value);
    return retryable_query_failure(
        failure_message(kInvalidResponse, malformed.stderr, malformed.stdout));
  }
  if (!is_clean_cli_success(*response)) {
    return retryable_query_failure(
        failure_message("The object-field query failed.", response->stderr, response->stdout));
  }
  return std::move(*response);
}

// Secrets are replaced before white space is collapsed and the text is cut to its limit, so the
// pattern sees the text as the CLI printed it; each match keeps its first group followed by
// "[REDACTED]".
std::string redact_query_error_text(std::string_view text) {
  const std::string redacted = regex::replace_all_bytes(
      sanitize_cli_output(text), secret_key_value_regex(), R"(\1[REDACTED])");
  const std::string collapsed = collapse_white_space(redacted);
  return std::string{text::take_scalar_values(collapsed, kMaxErrorTextCharacters)};
}

// A reply counts as complete only when `done` is true, `totalSize` equals the number of records
// read, and no `warnings` array is non-empty. For example, totalSize 2500 with 2000 records is
// incomplete.
std::expected<std::vector<Json>, SchemaCatalogError> check_query_response(const Json& answer) {
  const auto invalid = [](std::string_view message) {
    return std::unexpected(
        SchemaCatalogError{SchemaCatalogError::InvalidReply{std::string{message}}});
  };
  const auto incomplete = [](std::string_view message) {
    return std::unexpected(
        SchemaCatalogError{SchemaCatalogError::IncompleteReply{std::string{message}}});
  };
  const Json* result = json::find_member(answer, "result");
  if (result == nullptr || !result->is_object()) {
    return invalid("Salesforce query response has no result object");
  }
  const Json* records = json::find_member(*result, "records");
  if (records == nullptr) {
    return invalid("Salesforce query response has no result.records");
  }
  std::vector<Json> out;
  // A records array must hold only objects; a single object is taken as one record.
  if (records->is_array()) {
    for (const Json& record : *records) {
      if (!record.is_object()) {
        return invalid("Salesforce query returned a non-object record");
      }
      out.push_back(record);
    }
  } else if (records->is_object()) {
    out.push_back(*records);
  } else {
    return invalid("Salesforce query returned invalid result.records");
  }
  const Json* done = json::find_member(*result, "done");
  if (done == nullptr || !done->is_boolean()) {
    return incomplete("Salesforce query response has no valid result.done");
  }
  const Json* total = json::find_member(*result, "totalSize");
  const std::optional<std::uint64_t> total_size =
      total != nullptr ? json::as_uint64(*total) : std::nullopt;
  if (!total_size) {
    return incomplete("Salesforce query response has no valid result.totalSize");
  }
  bool warned = false;
  // Warnings are looked for at the top level and then in `result`; a non-empty array at the top
  // level ends the search before the form of `result.warnings` is checked.
  for (const Json* holder : {&answer, result}) {
    const Json* warnings = json::find_member(*holder, "warnings");
    if (warnings == nullptr) {
      continue;
    }
    if (!warnings->is_array()) {
      return incomplete("Salesforce query response has malformed warnings");
    }
    if (!warnings->empty()) {
      warned = true;
      break;
    }
  }
  if (!done->get<bool>() || *total_size != out.size() || warned) {
    return incomplete("Salesforce object-field query result is incomplete or truncated");
  }
  return out;
}

} // namespace quillmark::cli
