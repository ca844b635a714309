// Transfers constraint models into the target, one after the other.
#include "revenue_sync/model_transfer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "record_port/record_texts.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_sync/model_tag_transfer.h"
#include "revenue_sync/model_text_activation.h"

namespace quillmark::revenue_sync {
namespace {

// format_issue_list spells out at most this many issues and only counts the rest.
constexpr std::size_t kListedIssueLimit = 10;
// The error text for every cancellation this file reports, whether it is seen before a model
// starts or while the model's ExpressionSet is being read.
constexpr std::string_view kCancelledBeforeModel =
    "The transfer was cancelled before this model's tags, CML and activation.";

// Empty for no issues, else a blank and the list in parentheses.
std::string list_text(const std::vector<TransferIssue>& issues) {
  // No issues gives an empty string, so the summary reads "0 refused." with nothing between the
  // count and the full stop.
  if (issues.empty()) {
    return {};
  }
  return fmt::format(" ({})", format_issue_list(issues));
}

// Builds the outcome of a model whose tags, CML and activation were never attempted. It is not
// succeeded, and stop_after is false, so the following models still run. The REST count is the
// ledger's so far, which is 1 after the ExpressionSet query.
ModelPartsOutcome not_attempted(std::string_view model_name, const std::string& sentence,
                                const TransferLedger& ledger) {
  return {{std::string(model_name),
           fmt::format("{} REST calls in this transfer: {}.", sentence, ledger.rest_calls), false},
          false};
}

} // namespace

// Twelve issues, for example, give the first 10 joined with "; " and then "; and 2 more". Fewer
// than eleven give no counting tail.
std::string format_issue_list(const std::vector<TransferIssue>& issues) {
  std::string joined;
  for (std::size_t i = 0; i < issues.size() && i < kListedIssueLimit; ++i) {
    if (i != 0) {
      joined += "; ";
    }
    joined += fmt::format("{} \u2192 {}", issues[i].subject, issues[i].reason);
  }
  if (issues.size() > kListedIssueLimit) {
    return fmt::format("{}; and {} more", joined, issues.size() - kListedIssueLimit);
  }
  return joined;
}

// The steps run in a fixed order: read the document, check cancellation, find exactly one
// Constraint ExpressionSet by ApiName, then tags, CML and activation. An unreadable document is an
// unsucceeded outcome rather than an error, and it costs no REST call.
std::expected<ModelPartsOutcome, std::string>
transfer_model_parts(const record_port::RecordRestPort& port, std::string_view alias,
                     std::string_view model_name, std::string_view document_text,
                     const concurrency::CancellationProbe& probe) {
  auto document = revenue_documents::read_constraint_model_document(document_text);
  if (!document) {
    return ModelPartsOutcome{{std::string(model_name),
                              fmt::format("The Constraint Model document could not be read: {}.",
                                          document.error().message),
                              false},
                             false};
  }
  // Cancellation is checked only after the document read, so an unreadable document is still
  // reported as unreadable when the transfer is cancelled.
  if (probe.is_cancelled()) {
    return std::unexpected(std::string(kCancelledBeforeModel));
  }
  TransferLedger ledger;
  // The call is counted before it is made, so a failed query still shows in the count.
  ++ledger.rest_calls;
  // The model name is escaped as a SOQL literal, so a quote in the name cannot end the string
  // early.
  auto records = port.query_records(
      alias,
      fmt::format("SELECT Id FROM ExpressionSet WHERE ApiName = '{}' AND UsageType = 'Constraint'",
                  cli::escape_soql_literal(model_name)),
      probe);
  if (!records) {
    // Only RecordPortFailed counts as this model's own failure. Any other error alternative is
    // taken as cancellation and ends this model and all later ones.
    if (const auto* failed = std::get_if<record_port::RecordPortFailed>(&records.error())) {
      return not_attempted(model_name,
                           fmt::format("The target's ExpressionSet for {} could not be read: {}; "
                                       "tags, CML and activation were not attempted.",
                                       model_name, failed->text),
                           ledger);
    }
    return std::unexpected(std::string(kCancelledBeforeModel));
  }
  std::vector<std::string> ids;
  // Records without a readable Id are dropped and do not count toward the exactly-one check.
  for (const json::Json& record : *records) {
    if (auto id = record_port::record_text(record, "Id")) {
      ids.push_back(std::move(*id));
    }
  }
  if (ids.empty()) {
    return not_attempted(model_name,
                         fmt::format("The target lists no ExpressionSet for {} after the deploy; "
                                     "tags, CML and activation were not attempted.",
                                     model_name),
                         ledger);
  }
  // Several ExpressionSets share this ApiName, so none can be chosen and nothing in the target is
  // changed.
  if (ids.size() > 1) {
    return not_attempted(model_name,
                         fmt::format("The target lists {} ExpressionSet records for {} after the "
                                     "deploy; tags, CML and activation were not attempted.",
                                     ids.size(), model_name),
                         ledger);
  }

  // Errors from the tag step are cancellation texts and are passed on unchanged. Tags created
  // before the cancellation stay in the target.
  auto tags = transfer_model_tags(port, alias, ids.front(), document->tags, ledger, probe);
  if (!tags) {
    return std::unexpected(std::move(tags.error()));
  }
  ModelTextResult text;
  // With no versions, the CML counts stay zero and no CML call is made. Activation is still
  // called, with the empty list.
  if (!document->versions.empty()) {
    auto written = transfer_model_text(port, alias, model_name, document->versions, ledger, probe);
    if (!written) {
      return std::unexpected(std::move(written.error()));
    }
    text = std::move(*written);
  }
  // Activation never fails. Its sentence goes into the message, and its stop_after decides whether
  // later models run.
  const ActivationResult activation =
      activate_model_version(port, alias, model_name, document->versions, ledger, probe);

  std::string message = fmt::format(
      "Tags: {} created, {} already present, {} without addressee in the target{}, {} "
      "skipped{}. CML: {} written, {} unchanged, {} refused{}. {} REST calls in this transfer: "
      "{}.",
      tags->created, tags->already_present, tags->without_addressee.size(),
      list_text(tags->without_addressee), tags->skipped.size(), list_text(tags->skipped),
      text.written, text.unchanged, text.refused.size(), list_text(text.refused), activation.text,
      ledger.rest_calls);
  // Record-port failure notes from any step are appended after the REST count, each after one
  // blank.
  for (const std::string& note : ledger.notes) {
    message += " " + note;
  }
  // Success needs no notes, no refused CML and no skipped tags. Tags without an addressee and the
  // activation sentence do not affect it.
  const bool succeeded = ledger.notes.empty() && text.refused.empty() && tags->skipped.empty();
  return ModelPartsOutcome{{std::string(model_name), std::move(message), succeeded},
                           activation.stop_after};
}

std::vector<ModelTransferOutcome>
transfer_constraint_model(const record_port::RecordRestPort& port, std::string_view alias,
                          const std::map<std::string, std::string>& models,
                          const ModelProgress& progress,
                          const concurrency::CancellationProbe& probe) {
  // The std::map iterates in byte order of the names, so models run and are reported in that
  // order, with exactly one outcome per input model.
  std::vector<ModelTransferOutcome> outcomes;
  bool stopped = false;
  for (const auto& [name, document] : models) {
    // Once stopped, each remaining model gets the cancellation text without a progress call or any
    // port call.
    if (stopped || probe.is_cancelled()) {
      stopped = true;
      outcomes.push_back({name, std::string(kCancelledBeforeModel), false});
      continue;
    }
    // Progress is reported only for models that are actually attempted, just before their work
    // starts.
    if (progress) {
      progress(name);
    }
    auto parts = transfer_model_parts(port, alias, name, document, probe);
    // An error is a cancellation text: it becomes this model's message, and every later model is
    // skipped.
    if (!parts) {
      outcomes.push_back({name, std::move(parts.error()), false});
      stopped = true;
      continue;
    }
    outcomes.push_back(std::move(parts->outcome));
    // Activation's stop_after replaces the flag, so a cancellation it saw ends the models after
    // this one.
    stopped = parts->stop_after;
  }
  return outcomes;
}

} // namespace quillmark::revenue_sync
