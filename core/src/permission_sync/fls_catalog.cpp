// The container, permission set and licence queries, their single retry and the reply checks.
#include "permission_sync/fls_catalog.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/gateway.h"
#include "cli/secret_redaction.h"
#include "json/json.h"
#include "regex/byte_pattern.h"
#include "regex/pattern.h"
#include "text/case_mapping.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::permission_sync {
namespace {

using domain::PermissionContainerKind;
using Kind = domain::PermissionCatalogError::Kind;

// Lists every permission set whose Type is not 'Group', including those owned by profiles. TYPEOF
// reads DeveloperName for a permission-set licence and Name for a user licence.
constexpr std::string_view kContainerQuery =
    "SELECT Id, Name, NamespacePrefix, IsOwnedByProfile, ProfileId, Label, Profile.Name, TYPEOF "
    "License WHEN PermissionSetLicense THEN DeveloperName WHEN UserLicense THEN Name END FROM "
    "PermissionSet WHERE Type != 'Group'";
constexpr std::string_view kPermissionSetLicenseQuery =
    "SELECT DeveloperName FROM PermissionSetLicense";
constexpr std::string_view kUserLicenseQuery = "SELECT Name FROM UserLicense";
// Length limit handed to take_scalar_values after a detail is trimmed.
constexpr std::size_t kMaxDetailCharacters = 2000;

// The words that name one command in its failure sentences.
struct CommandTexts {
  std::string process_failure; // final, never retried
  std::string invalid_reply;   // retried once
  std::string failed_answer;   // retried once
};

// For example, query_texts("license", "licenses") gives "Could not query Salesforce licenses.",
// "Salesforce CLI returned an invalid license query response." and "Salesforce license query
// failed."
CommandTexts query_texts(std::string_view subject, std::string_view plural) {
  return {fmt::format("Could not query Salesforce {}.", plural),
          fmt::format("Salesforce CLI returned an invalid {} query response.", subject),
          fmt::format("Salesforce {} query failed.", subject)};
}

// For example, inventory_texts("Profile") gives "Could not list retrievable Profile metadata." and
// the invalid-inventory and failed-inventory sentences for Profile.
CommandTexts inventory_texts(std::string_view type_name) {
  return {fmt::format("Could not list retrievable {} metadata.", type_name),
          fmt::format("Salesforce CLI returned an invalid {} metadata inventory.", type_name),
          fmt::format("Salesforce {} metadata inventory failed.", type_name)};
}

// One run's failure: cancelled, or a message that may deserve a second run.
struct RunFailure {
  // run_with_retry checks `cancelled` before `retryable`. The message stays empty when the run was
  // cancelled.
  bool cancelled = false;
  bool retryable = false;
  std::string message;
};

// An absent or blank detail leaves the message as it is. Otherwise the two are joined by one
// space.
std::string with_detail(std::string message, const std::optional<std::string>& detail) {
  if (detail && !text::is_blank(*detail)) {
    message += ' ';
    message += *detail;
  }
  return message;
}

// Candidates are tried in the given order, and each is sanitized before its emptiness is judged.
// The first non-empty cleaned text wins; if all are empty, the result is nullopt.
std::optional<std::string> first_clean(std::initializer_list<std::string_view> candidates) {
  for (const std::string_view candidate : candidates) {
    std::string cleaned = sanitize_catalog_text(candidate);
    if (!cleaned.empty()) {
      return cleaned;
    }
  }
  return std::nullopt;
}

// Member names are compared ignoring ASCII case, so "ERRORCODE" or "Message" also count as detail
// members.
bool is_detail_member(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames{"name", "problem", "message", "errorCode",
                                                          "statusCode"};
  return std::ranges::any_of(kNames, [name](std::string_view known) {
    return text::equals_ignore_ascii_case(name, known);
  });
}

// Depth first, in document order.
void collect_detail_strings(const json::Json& value, std::vector<std::string>& out) {
  // A string found under a detail name is collected and not searched further. A non-string value
  // under a detail name is searched like any other member. Scalars outside objects and arrays are
  // ignored.
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (member.is_string() && is_detail_member(key)) {
        out.push_back(member.get<std::string>());
      } else {
        collect_detail_strings(member, out);
      }
    }
  } else if (value.is_array()) {
    for (const json::Json& element : value) {
      collect_detail_strings(element, out);
    }
  }
}

// Detail priority is the first non-empty cleaned string from the JSON reply, then stderr, then
// stdout. When all of them clean to empty, there is no detail.
std::optional<std::string> query_failure_detail(const cli::CliResponse& response) {
  std::vector<std::string> candidates;
  if (response.json != nullptr) {
    collect_detail_strings(*response.json, candidates);
  }
  for (const std::string& candidate : candidates) {
    std::string cleaned = sanitize_catalog_text(candidate);
    if (!cleaned.empty()) {
      return cleaned;
    }
  }
  return first_clean({response.stderr, response.stdout});
}

// Maps the three kinds of gateway failure. Cancelled is final and carries no message.
// ProcessFailure is final, with its sanitized message or "unknown error". Any other alternative is
// a retryable invalid reply, with stderr or stdout as detail. A response that ran but is not a
// clean CLI success is a retryable failed answer.
std::expected<cli::CliResponse, RunFailure>
run_command_once(const cli::CatalogContext& context, const std::vector<std::string>& arguments,
                 const CommandTexts& texts, const concurrency::CancellationProbe& probe) {
  auto response =
      context.gateway->run_json_command(arguments, std::nullopt, context.timeout, probe);
  if (!response) {
    return std::visit(
        [&texts](const auto& failure) -> std::expected<cli::CliResponse, RunFailure> {
          using Failure = std::decay_t<decltype(failure)>;
          if constexpr (std::is_same_v<Failure, process::CliRunError::Cancelled>) {
            return std::unexpected(RunFailure{true, false, {}});
          } else if constexpr (std::is_same_v<Failure, process::CliRunError::ProcessFailure>) {
            std::string detail = sanitize_catalog_text(failure.message);
            return std::unexpected(
                RunFailure{false, false,
                           fmt::format("{} {}", texts.process_failure,
                                       detail.empty() ? std::string{"unknown error"} : detail)});
          } else {
            return std::unexpected(RunFailure{
                false, true,
                with_detail(texts.invalid_reply, first_clean({failure.stderr, failure.stdout}))});
          }
        },
        response.error().value);
  }
  if (!cli::is_clean_cli_success(*response)) {
    return std::unexpected(
        RunFailure{false, true, with_detail(texts.failed_answer, query_failure_detail(*response))});
  }
  // Only a clean success reaches this point, and it is handed to the caller unchanged.
  return std::move(*response);
}

// At most two runs: a retryable failure of the first is followed by one more run unless the
// operation was cancelled meanwhile.
std::expected<cli::CliResponse, domain::PermissionCatalogError>
run_with_retry(const cli::CatalogContext& context, const std::vector<std::string>& arguments,
               const CommandTexts& texts, const concurrency::CancellationProbe& probe) {
  auto first = run_command_once(context, arguments, texts, probe);
  if (first) {
    return std::move(*first);
  }
  // `failure` points into `first`, or later into `second`. Both live until the function returns.
  const RunFailure* failure = &first.error();
  std::expected<cli::CliResponse, RunFailure> second;
  if (!failure->cancelled && failure->retryable) {
    // Cancellation is checked between the runs, so no second run starts after the caller cancels.
    // The first run's message is then replaced by Cancelled.
    if (probe.is_cancelled()) {
      return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
    }
    second = run_command_once(context, arguments, texts, probe);
    if (second) {
      return std::move(*second);
    }
    failure = &second.error();
  }
  // A cancelled second run also reports Cancelled and drops the first run's message.
  if (failure->cancelled) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  // Any remaining failure is QueryFailed, carrying the message of the last run made: the second
  // run's message when it happened, otherwise the first's.
  return std::unexpected(domain::PermissionCatalogError{Kind::QueryFailed, failure->message});
}

std::expected<cli::CliResponse, domain::PermissionCatalogError>
run_catalog_query(const cli::CatalogContext& context, std::string_view soql, std::string_view org,
                  std::string_view subject, std::string_view plural,
                  const concurrency::CancellationProbe& probe) {
  // Runs `data query --query <soql> --target-org <org>` with the retry rules of run_with_retry.
  return run_with_retry(
      context, {"data", "query", "--query", std::string{soql}, "--target-org", std::string{org}},
      query_texts(subject, plural), probe);
}

// IncompleteReply is used for replies that are well formed but not whole: done, totalSize or
// warnings problems.
domain::PermissionCatalogError incomplete(std::string message) {
  return {Kind::IncompleteReply, std::move(message)};
}
// MalformedReply is used for replies whose shape is wrong: missing or mistyped result or records.
domain::PermissionCatalogError malformed(std::string message) {
  return {Kind::MalformedReply, std::move(message)};
}

// Present and an array: its emptiness; present and not an array: a failure; absent: none.
std::expected<bool, domain::PermissionCatalogError> has_warnings(const json::Json& owner) {
  const json::Json* warnings = json::find_member(owner, "warnings");
  if (warnings == nullptr) {
    return false;
  }
  if (!warnings->is_array()) {
    return std::unexpected(incomplete("Salesforce query response has malformed warnings"));
  }
  return !warnings->empty();
}

// The checks run in order: result object, records, each record an object, done boolean, totalSize
// as a non-negative integer, warnings at both levels, and finally completeness. A single object in
// records counts as one row. The returned pointers point into `envelope` and are valid only while
// it lives.
std::expected<std::vector<const json::Json*>, domain::PermissionCatalogError>
parse_query_envelope(const json::Json& envelope, std::string_view subject) {
  const json::Json* result = json::find_member(envelope, "result");
  if (result == nullptr || !result->is_object()) {
    return std::unexpected(malformed("Salesforce query response has no result object"));
  }
  const json::Json* records = json::find_member(*result, "records");
  if (records == nullptr) {
    return std::unexpected(malformed("Salesforce query response has no result.records"));
  }
  std::vector<const json::Json*> rows;
  if (records->is_array()) {
    for (const json::Json& record : *records) {
      if (!record.is_object()) {
        return std::unexpected(malformed("Salesforce query returned a non-object record"));
      }
      rows.push_back(&record);
    }
  } else if (records->is_object()) {
    rows.push_back(records);
  } else {
    return std::unexpected(malformed("Salesforce query returned invalid result.records"));
  }
  const json::Json* done = json::find_member(*result, "done");
  if (done == nullptr || !done->is_boolean()) {
    return std::unexpected(incomplete("Salesforce query response has no valid result.done"));
  }
  const json::Json* total = json::find_member(*result, "totalSize");
  const std::optional<std::int64_t> total_size =
      total == nullptr ? std::nullopt : json::as_int64(*total);
  if (!total_size || *total_size < 0) {
    return std::unexpected(incomplete("Salesforce query response has no valid result.totalSize"));
  }
  auto top_warnings = has_warnings(envelope);
  if (!top_warnings) {
    return std::unexpected(top_warnings.error());
  }
  auto result_warnings = has_warnings(*result);
  if (!result_warnings) {
    return std::unexpected(result_warnings.error());
  }
  // For example, done true with totalSize 3 but two records fails as incomplete. Any warning at
  // either level fails the same way, even when the counts agree.
  if (!done->get<bool>() || static_cast<std::uint64_t>(*total_size) != rows.size() ||
      *top_warnings || *result_warnings) {
    return std::unexpected(
        incomplete(fmt::format("Salesforce {} query result is incomplete or truncated", subject)));
  }
  return rows;
}

// The rows point into `response`, so every record is parsed before the response goes out of scope.
std::expected<std::vector<domain::PermissionSetRecord>, domain::PermissionCatalogError>
read_container_records(const cli::CatalogContext& context, std::string_view org,
                       const concurrency::CancellationProbe& probe) {
  auto response = run_catalog_query(context, kContainerQuery, org, "permission-container",
                                    "permission containers", probe);
  if (!response) {
    return std::unexpected(response.error());
  }
  auto rows = parse_query_envelope(response->envelope(), "permission-container");
  if (!rows) {
    return std::unexpected(rows.error());
  }
  std::vector<domain::PermissionSetRecord> records;
  records.reserve(rows->size());
  for (const json::Json* row : *rows) {
    auto record = domain::parse_permission_container(*row);
    if (!record) {
      return std::unexpected(record.error());
    }
    records.push_back(std::move(*record));
  }
  return records;
}

// The metadata of one type as the org lists it: full names by the first 15 characters of
// their ids, and every listed full name.
struct MetadataInventory {
  // A later entry whose id has the same 15-character prefix replaces the earlier one. An id
  // shorter than 15 characters is kept whole, because substr stops at the end.
  std::unordered_map<std::string, std::string> by_id_prefix;
  std::unordered_set<std::string> full_names;
};

std::string id_prefix(std::string_view id) {
  return std::string{id.substr(0, 15)};
}

// Unlike a query, the inventory envelope must carry a warnings array, and that array must be
// empty. Each entry must be an object whose type equals `type_name` and which has a fullName. The
// id is optional.
std::expected<MetadataInventory, domain::PermissionCatalogError>
load_metadata_inventory(const cli::CatalogContext& context, std::string_view org,
                        std::string_view type_name, const concurrency::CancellationProbe& probe) {
  auto response = run_with_retry(context,
                                 {"org", "list", "metadata", "--metadata-type",
                                  std::string{type_name}, "--target-org", std::string{org}},
                                 inventory_texts(type_name), probe);
  if (!response) {
    return std::unexpected(response.error());
  }
  const json::Json& envelope = response->envelope();
  const json::Json* warnings = json::find_member(envelope, "warnings");
  if (warnings == nullptr) {
    return std::unexpected(incomplete(
        fmt::format("Salesforce {} metadata inventory has no warnings array", type_name)));
  }
  if (!warnings->is_array()) {
    return std::unexpected(incomplete("Salesforce query response has malformed warnings"));
  }
  if (!warnings->empty()) {
    return std::unexpected(
        incomplete(fmt::format("Salesforce {} metadata inventory contains warnings", type_name)));
  }
  const json::Json* result = json::find_member(envelope, "result");
  if (result == nullptr || !result->is_array()) {
    return std::unexpected(
        malformed(fmt::format("Salesforce {} metadata inventory has no result array", type_name)));
  }
  MetadataInventory inventory;
  for (const json::Json& entry : *result) {
    if (!entry.is_object()) {
      return std::unexpected(
          malformed(fmt::format("Salesforce {} inventory returned a non-object", type_name)));
    }
    auto type = domain::required_record_text(
        entry, "type", fmt::format("{} inventory record has no valid type", type_name));
    if (!type) {
      return std::unexpected(type.error());
    }
    if (*type != type_name) {
      return std::unexpected(malformed(
          fmt::format("Salesforce {} inventory returned a different metadata type", type_name)));
    }
    auto full_name = domain::required_record_text(
        entry, "fullName", fmt::format("{} inventory record has no valid fullName", type_name));
    if (!full_name) {
      return std::unexpected(full_name.error());
    }
    // An entry without an id is listed only in full_names, so it can be found by name but not by
    // id.
    if (const std::optional<std::string> id = domain::optional_record_text(entry, "id")) {
      inventory.by_id_prefix.insert_or_assign(id_prefix(*id), *full_name);
    }
    inventory.full_names.insert(std::move(*full_name));
  }
  return inventory;
}

// First the container's reference id is looked up by its 15-character prefix; a hit gives the
// listed full name and marks the container retrievable. Otherwise the record name becomes the API
// name, and the container is retrievable only if that name is listed. For example, an unlisted
// prefix with the name "Sales_Ops" in full_names gives API name "Sales_Ops", retrievable. The
// label falls back to the API name.
domain::PermissionContainer to_container(const domain::PermissionSetRecord& record,
                                         const MetadataInventory& inventory) {
  domain::PermissionContainer container;
  container.id = record.id;
  const auto found = record.reference_id
                         ? inventory.by_id_prefix.find(id_prefix(*record.reference_id))
                         : inventory.by_id_prefix.end();
  if (found != inventory.by_id_prefix.end()) {
    container.api_name = found->second;
    container.retrievable = true;
  } else {
    container.api_name = record.name;
    container.retrievable = inventory.full_names.contains(record.name);
  }
  container.label = record.label.value_or(container.api_name);
  container.namespace_prefix = record.namespace_prefix;
  container.license_name = record.license_name;
  container.kind = record.owned_by_profile ? PermissionContainerKind::Profile
                                           : PermissionContainerKind::PermissionSet;
  return container;
}

// Runs one licence query and merges its names into the shared `names` set, so the same name from
// the two queries appears once. An empty result fails as MalformedReply rather than giving no
// names.
std::expected<void, domain::PermissionCatalogError>
add_license_names(const cli::CatalogContext& context, std::string_view org, std::string_view soql,
                  std::string_view field, std::set<std::string>& names,
                  const concurrency::CancellationProbe& probe) {
  auto response = run_catalog_query(context, soql, org, "license", "licenses", probe);
  if (!response) {
    return std::unexpected(response.error());
  }
  auto rows = parse_query_envelope(response->envelope(), "license");
  if (!rows) {
    return std::unexpected(rows.error());
  }
  if (rows->empty()) {
    return std::unexpected(malformed("Salesforce license query returned no records"));
  }
  for (const json::Json* row : *rows) {
    auto name = domain::required_record_text(*row, field, "License record has no valid name");
    if (!name) {
      return std::unexpected(name.error());
    }
    names.insert(std::move(*name));
  }
  return {};
}

// Keeps its own copy of the context and passes it to the free query_permission_containers on every
// call.
class CliPermissionContainerCatalog final : public PermissionContainerCatalog {
 public:
  explicit CliPermissionContainerCatalog(cli::CatalogContext context)
      : context_{std::move(context)} {}

  std::expected<std::vector<domain::PermissionContainer>, domain::PermissionCatalogError>
  query_permission_containers(std::string_view alias,
                              const concurrency::CancellationProbe& probe) const override {
    return permission_sync::query_permission_containers(context_, alias, probe);
  }

 private:
  cli::CatalogContext context_;
};

} // namespace

// Cleaning runs in order: CLI output sanitizing, then masking of secret assignments, keeping
// capture group 1. After that, runs of CR, LF and tab become one space, and the text is trimmed
// and cut to kMaxDetailCharacters. The result can be empty, which callers treat as no detail.
std::string sanitize_catalog_text(std::string_view input) {
  static const regex::Pattern kLineBreaks{R"([\r\n\t]+)"};
  // The assignment pattern leaves alone the quoted marker the output redaction already wrote,
  // so a value is never masked twice into "[REDACTED]]".
  std::string cleaned = regex::replace_all_bytes(cli::sanitize_cli_output(input),
                                                 cli::secret_key_value_regex(), R"(\1[REDACTED])");
  // For example, "a\r\n\tb" becomes "a b".
  cleaned = regex::replace_all(cleaned, kLineBreaks, " ");
  return std::string{
      text::take_scalar_values(text::trim_white_space(cleaned), kMaxDetailCharacters)};
}

std::shared_ptr<PermissionContainerCatalog>
make_permission_container_catalog(cli::CatalogContext context) {
  return std::make_shared<CliPermissionContainerCatalog>(std::move(context));
}

// A blank alias is a broken precondition and throws. Cancellation is checked before each of the
// three commands. Profile-owned records are resolved against the Profile inventory and all others
// against the PermissionSet inventory. The list is then stable-sorted.
std::expected<std::vector<domain::PermissionContainer>, domain::PermissionCatalogError>
query_permission_containers(const cli::CatalogContext& context, std::string_view alias,
                            const concurrency::CancellationProbe& probe) {
  if (text::is_blank(alias)) {
    throw std::logic_error{"Salesforce alias must not be blank"};
  }
  if (probe.is_cancelled()) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  auto records = read_container_records(context, alias, probe);
  if (!records) {
    return std::unexpected(records.error());
  }
  // With no records, the two inventory commands are not run at all.
  if (records->empty()) {
    return std::vector<domain::PermissionContainer>{};
  }
  if (probe.is_cancelled()) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  auto permission_sets = load_metadata_inventory(context, alias, "PermissionSet", probe);
  if (!permission_sets) {
    return std::unexpected(permission_sets.error());
  }
  if (probe.is_cancelled()) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  auto profiles = load_metadata_inventory(context, alias, "Profile", probe);
  if (!profiles) {
    return std::unexpected(profiles.error());
  }
  std::vector<domain::PermissionContainer> containers;
  containers.reserve(records->size());
  for (const domain::PermissionSetRecord& record : *records) {
    containers.push_back(
        to_container(record, record.owned_by_profile ? *profiles : *permission_sets));
  }
  std::ranges::stable_sort(containers, domain::compare_permission_containers);
  return containers;
}

// A blank org is answered as QueryFailed instead of throwing, and no inventory is loaded.
// Profile-owned records are left out. A prefixed name is joined as prefix "__" name; for example,
// "abc" and "Tool" give "abc__Tool". The names are sorted and deduplicated.
std::expected<std::vector<std::string>, domain::PermissionCatalogError>
list_permission_sets(const cli::CatalogContext& context, std::string_view org,
                     const concurrency::CancellationProbe& probe) {
  if (text::is_blank(org)) {
    return std::unexpected(domain::PermissionCatalogError{
        Kind::QueryFailed,
        "The target org username is empty, so its Permission Sets cannot be listed."});
  }
  if (probe.is_cancelled()) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  auto records = read_container_records(context, org, probe);
  if (!records) {
    return std::unexpected(records.error());
  }
  std::vector<std::string> names;
  for (const domain::PermissionSetRecord& record : *records) {
    if (record.owned_by_profile) {
      continue;
    }
    names.push_back(record.namespace_prefix ? *record.namespace_prefix + "__" + record.name
                                            : record.name);
  }
  std::ranges::sort(names);
  const auto [first, last] = std::ranges::unique(names);
  names.erase(first, last);
  return names;
}

// Both licence queries must succeed, with cancellation checked before each one. Permission-set
// licence developer names and user licence names are merged into one sorted set.
std::expected<std::set<std::string>, domain::PermissionCatalogError>
list_license_names(const cli::CatalogContext& context, std::string_view org,
                   const concurrency::CancellationProbe& probe) {
  if (text::is_blank(org)) {
    return std::unexpected(domain::PermissionCatalogError{
        Kind::QueryFailed, "The target org username is empty, so its licenses cannot be listed."});
  }
  if (probe.is_cancelled()) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  std::set<std::string> names;
  if (auto added = add_license_names(context, org, kPermissionSetLicenseQuery, "DeveloperName",
                                     names, probe);
      !added) {
    return std::unexpected(added.error());
  }
  if (probe.is_cancelled()) {
    return std::unexpected(domain::PermissionCatalogError{Kind::Cancelled, {}});
  }
  if (auto added = add_license_names(context, org, kUserLicenseQuery, "Name", names, probe);
      !added) {
    return std::unexpected(added.error());
  }
  return names;
}

} // namespace quillmark::permission_sync
