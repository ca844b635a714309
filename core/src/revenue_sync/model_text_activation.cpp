// Writes the CML of each version and switches the target's active version.
#include "revenue_sync/model_text_activation.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "record_port/record_texts.h"

namespace quillmark::revenue_sync {
namespace {

using record_port::record_text;

// The three cancellation texts tell the stage reached: before the version list, during the
// per-version CML, or after the CML and before activation.
constexpr std::string_view kCancelledAfterTags =
    "The transfer was cancelled after the tags; CML and activation were not attempted.";
constexpr std::string_view kCancelledDuringText =
    "The transfer was cancelled during the CML; activation was not attempted.";
constexpr std::string_view kCancelledAfterText =
    "The transfer was cancelled after the CML; activation was not attempted.";

// Port errors are handled as one of two kinds: cancelled or failed with text.
bool is_cancelled_error(const record_port::RecordPortError& error) {
  return std::holds_alternative<record_port::RecordPortCancelled>(error);
}

// Any error that is not a failure gives empty text.
std::string failure_text(const record_port::RecordPortError& error) {
  if (const auto* failed = std::get_if<record_port::RecordPortFailed>(&error)) {
    return failed->text;
  }
  return {};
}

// Used when cancellation comes after the old version was turned off, which leaves the model with
// no active version.
std::string cancelled_after_deactivation(std::string_view deactivated, std::string_view model) {
  return fmt::format("Activation cancelled after {} was deactivated; no version of {} is active "
                     "now \u2014 activate one in Setup.",
                     deactivated, model);
}

} // namespace

// Yields a (DeveloperName, Id) pair, or nothing when either text is missing.
std::optional<std::pair<std::string, std::string>>
parse_definition_version_row(const json::Json& record) {
  auto name = record_text(record, "DeveloperName");
  auto id = record_text(record, "Id");
  if (!name || !id) {
    return std::nullopt;
  }
  return std::pair{std::move(*name), std::move(*id)};
}

// IsActive must be a JSON boolean; a row where it is missing or not a boolean is dropped, so it
// can become neither current nor wanted.
std::optional<TargetVersionRow> parse_expression_set_version_row(const json::Json& record) {
  auto id = record_text(record, "Id");
  auto api_name = record_text(record, "ApiName");
  const json::Json* active = json::find_member(record, "IsActive");
  if (!id || !api_name || active == nullptr || !active->is_boolean()) {
    return std::nullopt;
  }
  return TargetVersionRow{std::move(*id), std::move(*api_name), active->get<bool>()};
}

// A null current means nothing was deactivated, so the old state holds.
std::string activation_cancelled_text(const TargetVersionRow* current,
                                      std::string_view model_name) {
  if (current != nullptr) {
    return fmt::format("Activation cancelled: {} is still active.", current->api_name);
  }
  return fmt::format("Activation cancelled: no version of {} was activated.", model_name);
}

// Lists the target's definition versions by DeveloperName, then for each source version reads the
// target's CML and writes it only when it differs. The error value occurs only on cancellation;
// other failures become refusals and ledger notes.
std::expected<ModelTextResult, std::string>
transfer_model_text(const record_port::RecordRestPort& port, std::string_view alias,
                    std::string_view model_name,
                    const std::vector<revenue_documents::ConstraintModelVersion>& versions,
                    TransferLedger& ledger, const concurrency::CancellationProbe& probe) {
  if (probe.is_cancelled()) {
    return std::unexpected(std::string(kCancelledAfterTags));
  }
  ModelTextResult result;
  ++ledger.rest_calls;
  auto records = port.query_records(
      alias,
      fmt::format("SELECT Id, DeveloperName FROM ExpressionSetDefinitionVersion WHERE "
                  "ExpressionSetDefinition.DeveloperName = '{}'",
                  cli::escape_soql_literal(model_name)),
      probe);
  // When the list fails, every version is refused with the same reason and the port's text becomes
  // one note.
  if (!records) {
    if (is_cancelled_error(records.error())) {
      return std::unexpected(std::string(kCancelledAfterTags));
    }
    for (const auto& version : versions) {
      result.refused.push_back({version.name, "the target's versions could not be listed"});
    }
    ledger.notes.push_back(failure_text(records.error()));
    return result;
  }
  // If two rows share a DeveloperName, the later Id replaces the earlier one.
  std::map<std::string, std::string> ids;
  for (const json::Json& record : *records) {
    if (auto row = parse_definition_version_row(record)) {
      ids[row->first] = row->second;
    }
  }
  const auto cancelled = [] { return std::unexpected(std::string(kCancelledDuringText)); };
  for (const auto& version : versions) {
    const auto id = ids.find(version.name);
    // A version missing from the target is refused without a call.
    if (id == ids.end()) {
      result.refused.push_back(
          {version.name,
           fmt::format("version {} is not in the target after the deploy", version.name)});
      continue;
    }
    if (probe.is_cancelled()) {
      return cancelled();
    }
    ++ledger.rest_calls;
    auto current = port.read_constraint_model_text(alias, id->second, probe);
    if (!current) {
      if (is_cancelled_error(current.error())) {
        return cancelled();
      }
      result.refused.push_back({version.name, failure_text(current.error())});
      continue;
    }
    // The read gives optional text. Identical text counts as unchanged and is not rewritten;
    // absent text or different text is written.
    if (*current && **current == version.constraint_model_text) {
      ++result.unchanged;
      continue;
    }
    if (probe.is_cancelled()) {
      return cancelled();
    }
    ++ledger.rest_calls;
    auto written =
        port.write_constraint_model_text(alias, id->second, version.constraint_model_text, probe);
    if (written) {
      ++result.written;
    } else if (is_cancelled_error(written.error())) {
      return cancelled();
    } else {
      result.refused.push_back({version.name, failure_text(written.error())});
    }
  }
  return result;
}

// Returns a message and a flag. The flag is true on every cancellation path and false on every
// other return.
ActivationResult
activate_model_version(const record_port::RecordRestPort& port, std::string_view alias,
                       std::string_view model_name,
                       const std::vector<revenue_documents::ConstraintModelVersion>& versions,
                       TransferLedger& ledger, const concurrency::CancellationProbe& probe) {
  const std::vector<std::string> active = revenue_documents::collect_active_versions(versions);
  // Zero or several active source versions end the step before any call.
  if (active.empty()) {
    return {"No version is active in the source; the target's activity was left as it is.", false};
  }
  if (active.size() > 1) {
    return {
        fmt::format("Activation skipped: the document marks {} versions active.", active.size()),
        false};
  }
  const std::string& wanted_name = active.front();
  if (probe.is_cancelled()) {
    return {std::string(kCancelledAfterText), true};
  }
  ++ledger.rest_calls;
  auto records =
      port.query_records(alias,
                         fmt::format("SELECT Id, ApiName, IsActive FROM ExpressionSetVersion WHERE "
                                     "ExpressionSet.ApiName = '{}'",
                                     cli::escape_soql_literal(model_name)),
                         probe);
  if (!records) {
    if (is_cancelled_error(records.error())) {
      return {std::string(kCancelledAfterText), true};
    }
    return {fmt::format("Activation skipped: the target's versions could not be read ({}).",
                        failure_text(records.error())),
            false};
  }
  std::vector<TargetVersionRow> rows;
  for (const json::Json& record : *records) {
    if (auto row = parse_expression_set_version_row(record)) {
      rows.push_back(std::move(*row));
    }
  }
  const TargetVersionRow* current = nullptr;
  const TargetVersionRow* wanted = nullptr;
  // current is the first active row and wanted is the first row with the wanted name. For example,
  // with rows A (active) and B and wanted B, A is turned off and then B is turned on.
  for (const TargetVersionRow& row : rows) {
    if (current == nullptr && row.is_active) {
      current = &row;
    }
    if (wanted == nullptr && row.api_name == wanted_name) {
      wanted = &row;
    }
  }
  if (wanted == nullptr) {
    if (current != nullptr) {
      return {fmt::format("Activation skipped: the target lists no {} after the deploy; {} is "
                          "still active.",
                          wanted_name, current->api_name),
              false};
    }
    return {
        fmt::format("Activation skipped: the target lists no {} after the deploy.", wanted_name),
        false};
  }
  // Nothing is changed when the wanted version is already active.
  if (wanted->is_active) {
    return {"Already active in the target.", false};
  }
  if (probe.is_cancelled()) {
    return {activation_cancelled_text(current, model_name), true};
  }
  // The old version is turned off before the wanted one is turned on. If turning it off fails, the
  // wanted version is left off and the old one stays active.
  if (current != nullptr) {
    ++ledger.rest_calls;
    auto off = port.set_expression_set_version_active(alias, current->id, false, probe);
    if (!off) {
      if (is_cancelled_error(off.error())) {
        return {cancelled_after_deactivation(current->api_name, model_name), true};
      }
      return {fmt::format("Activation failed: {} could not be deactivated ({}); {} is still "
                          "active.",
                          current->api_name, failure_text(off.error()), current->api_name),
              false};
    }
    // Cancelling between the two calls leaves no version active.
    if (probe.is_cancelled()) {
      return {cancelled_after_deactivation(current->api_name, model_name), true};
    }
  }
  ++ledger.rest_calls;
  auto on = port.set_expression_set_version_active(alias, wanted->id, true, probe);
  if (on) {
    if (current != nullptr) {
      return {fmt::format("Activated in the target; {} deactivated.", current->api_name), false};
    }
    return {"Activated in the target.", false};
  }
  if (is_cancelled_error(on.error())) {
    if (current != nullptr) {
      return {cancelled_after_deactivation(current->api_name, model_name), true};
    }
    return {fmt::format("Activation cancelled: no version of {} was activated.", model_name), true};
  }
  // A failure here leaves no version of the model active, because any current version was already
  // turned off.
  return {fmt::format("Activation failed: {} could not be activated ({}); no version of {} is "
                      "active now \u2014 activate one in Setup.",
                      wanted_name, failure_text(on.error()), model_name),
          false};
}

} // namespace quillmark::revenue_sync
