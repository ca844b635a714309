// The driver of the product-bundle record transfer.
#include "bundle_transfer/bundle_record_transfer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bundle_transfer/overloaded.h"
#include "bundle_transfer/record_lookups.h"
#include "bundle_transfer/record_payloads.h"
#include "bundle_transfer/send_check.h"
#include "bundle_transfer/transfer_schemas.h"
#include "bundle_transfer/transfer_steps.h"

namespace quillmark::bundle_transfer {
namespace {

// One composite request carries at most 200 records.
constexpr std::size_t kRecordsPerBatch = 200;

// The status code the target returns for a record that points at an id it cannot resolve;
// explain_rolled_back_batch checks for it.
constexpr std::string_view kCrossReferenceCode = "INVALID_CROSS_REFERENCE_KEY";

// Pairs a payload with the record it was built from, so the outcome at the same position in the
// save response can be booked against that record. The pointer refers into step.records, which
// must stay alive until send_list has run.
struct BatchEntry {
  const TransferRecord* record;
  json::Json payload;
};

template <typename T>
using PortResult = std::expected<T, record_port::RecordPortError>;

} // namespace

// Each read needs the ones before it. The natural-key fetches choose their columns from the
// schemas, and the key-value fetch looks up the key values collected from the source rows, so the
// order cannot change.
PortResult<TransferReads> read_transfer_inputs(const record_port::RecordRestPort& port,
                                               const BundleTransferRequest& request,
                                               const std::vector<TransferRecord>& records,
                                               const ProgressCallback& progress,
                                               const concurrency::CancellationProbe& probe) {
  TransferReads reads;
  auto schemas = load_object_schemas(port, request.source_alias, request.target_alias,
                                     request.source_label, request.target_label, progress, probe);
  if (!schemas) {
    return std::unexpected(std::move(schemas.error()));
  }
  reads.schemas = std::move(*schemas);
  auto reference_data =
      load_target_reference_data(port, request.target_alias, request.target_label, progress, probe);
  if (!reference_data) {
    return std::unexpected(std::move(reference_data.error()));
  }
  reads.reference_data = std::move(*reference_data);
  auto source =
      fetch_records_by_natural_key(port, request.source_alias, request.source_label,
                                   OrgSide::source, records, reads.schemas, progress, probe);
  if (!source) {
    return std::unexpected(std::move(source.error()));
  }
  reads.source_records = std::move(*source);
  auto target =
      fetch_records_by_natural_key(port, request.target_alias, request.target_label,
                                   OrgSide::target, records, reads.schemas, progress, probe);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  reads.target_records = std::move(*target);
  // The index starts from the natural-key rows of the target. Rows found by key value are merged
  // into it at the end, so target rows the natural-key read missed can still be matched through
  // the key field.
  reads.key_index = index_target_records_by_key(reads.target_records, reads.schemas);
  const KeyValuesByObject key_values =
      collect_source_key_values(reads.schemas, reads.source_records);
  auto by_key = fetch_target_records_by_key(port, request.target_alias, request.target_label,
                                            records, reads.schemas, key_values, progress, probe);
  if (!by_key) {
    return std::unexpected(std::move(by_key.error()));
  }
  merge_target_key_index(reads.key_index, *by_key);
  return reads;
}

namespace {

// When several records of a batch all fail and the first error is a cross-reference error, the
// target rolled the whole batch back over one record: say so, or every record looks guilty.
void explain_rolled_back_batch(std::vector<record_port::RecordOutcome>& outcomes) {
  // A single outcome has no other record to blame, so nothing is added; an empty list also returns
  // here.
  if (outcomes.size() < 2) {
    return;
  }
  // If any outcome succeeded, has no errors, or has a different first code, no message is changed.
  for (const auto& outcome : outcomes) {
    if (outcome.success || outcome.errors.empty() ||
        outcome.errors.front().status_code != kCrossReferenceCode) {
      return;
    }
  }
  const std::string note = fmt::format(
      "; the target rolled the whole batch of {} records back over this code, so the missing "
      "reference may belong to another record of the batch",
      outcomes.size());
  // Only the first error of each outcome gets the note, and that is the error record_outcome
  // shows.
  for (auto& outcome : outcomes) {
    outcome.errors.front().message += note;
  }
}

// Carries the state of one transfer across all its steps. target_ids_ grows as records are matched
// or created, so records of later steps can refer to parents handled earlier. bookkeeping_
// collects each record's outcome for the summary. The port, request, reads and probe are held by
// reference and must outlive the run.
class TransferRun {
 public:
  TransferRun(const record_port::RecordRestPort& port, const BundleTransferRequest& request,
              const TransferReads& reads, const concurrency::CancellationProbe& probe)
      : port_(port), request_(request), reads_(reads), probe_(probe) {}

  PortResult<void> send_step(const TransferStep& step) {
    std::vector<BatchEntry> creates;
    std::vector<BatchEntry> updates;
    const SendCheckInputs inputs{reads_.schemas,   reads_.source_records, reads_.target_records,
                                 reads_.key_index, target_ids_,           reads_.reference_data};
    // Each record gets exactly one decision. Refused records are booked as failures at once and
    // never sent.
    for (const TransferRecord& record : step.records) {
      const SendDecision decision = check_before_sending(record, inputs);
      std::visit(Overloaded{
                     [&](const ProceedDecision&) { plan_create(record, creates); },
                     [&](const UpdateDecision& update) { plan_update(record, update, updates); },
                     [&](const UnchangedDecision& unchanged) { keep_unchanged(record, unchanged); },
                     [&](const RefuseDecision& refuse) { fail(record, refuse.message); },
                     [&](const RefuseDanglingDecision& refuse) { fail(record, refuse.message); },
                 },
                 decision);
    }
    // Creates go out before updates. Only a cancellation stops the step here; a refused batch just
    // marks its records failed.
    if (auto sent = send_list(creates, false); !sent) {
      return sent;
    }
    return send_list(updates, true);
  }

  TransferBookkeeping& bookkeeping() { return bookkeeping_; }

 private:
  // insert_or_assign lets a later failure replace an earlier outcome booked under the same key.
  void fail(const TransferRecord& record, std::string message) {
    bookkeeping_.outcomes.insert_or_assign(record.key, RecordFailed{std::move(message)});
  }

  void plan_create(const TransferRecord& record, std::vector<BatchEntry>& creates) {
    // A create whose dependency has no target id is failed with a description of that dependency
    // instead of being sent.
    if (std::optional<UnmetDependency> unmet =
            find_unmet_dependency(record, target_ids_, reads_.reference_data)) {
      fail(record, describe_missing_dependency(*unmet));
      return;
    }
    // std::nullopt as the target id builds a create payload from all of the record's document
    // fields.
    creates.push_back({&record, build_record_payloads(record, record.fields, std::nullopt,
                                                      target_ids_, reads_.reference_data,
                                                      reads_.schemas, reads_.source_records)});
  }

  void keep_notes(const TransferRecord& record, const std::vector<std::string>& fields_left_out,
                  const LinkNotes& notes, bool keep_link_notes) {
    if (!fields_left_out.empty()) {
      bookkeeping_.fields_left_out.insert_or_assign(record.key, fields_left_out);
    }
    if (keep_link_notes) {
      bookkeeping_.link_notes.insert_or_assign(record.key, notes);
    }
  }

  void plan_update(const TransferRecord& record, const UpdateDecision& update,
                   std::vector<BatchEntry>& updates) {
    // The target id is stored before the update is sent, so later records can refer to it even if
    // the update itself is then refused.
    target_ids_.insert_or_assign(record.key, update.target_id);
    // For an update, link notes are kept when any reference was repointed or left unresolved. For
    // an unchanged record, only unresolved ones count.
    keep_notes(record, update.fields_left_out, update.link_notes,
               !update.link_notes.repointed.empty() || !update.link_notes.unresolved.empty());
    // Only the fields the decision chose to send go into the update payload.
    revenue_documents::FieldMap fields(update.fields_to_send.begin(), update.fields_to_send.end());
    updates.push_back({&record, build_record_payloads(record, fields, update.target_id, target_ids_,
                                                      reads_.reference_data, reads_.schemas,
                                                      reads_.source_records)});
  }

  void keep_unchanged(const TransferRecord& record, const UnchangedDecision& unchanged) {
    target_ids_.insert_or_assign(record.key, unchanged.target_id);
    bookkeeping_.outcomes.insert_or_assign(record.key, RecordUnchanged{});
    keep_notes(record, unchanged.fields_left_out, unchanged.link_notes,
               !unchanged.link_notes.unresolved.empty());
  }

  // Entries go out in slices of at most 200. For example, 450 entries make three calls of 200, 200
  // and 50. Cancellation is checked before each slice, and slices already sent stay applied.
  PortResult<void> send_list(const std::vector<BatchEntry>& entries, bool update) {
    for (std::size_t start = 0; start < entries.size(); start += kRecordsPerBatch) {
      if (probe_.is_cancelled()) {
        return std::unexpected(record_port::RecordPortCancelled{});
      }
      const std::size_t end = std::min(entries.size(), start + kRecordsPerBatch);
      std::vector<json::Json> payloads;
      payloads.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) {
        payloads.push_back(entries[i].payload);
      }
      auto outcomes = port_.save_records(request_.target_alias, update, payloads, probe_);
      if (!outcomes.has_value()) {
        // Only cancellation aborts. Any other port failure marks every record of the slice failed
        // with the port's text, and the loop goes on to the next slice.
        if (std::holds_alternative<record_port::RecordPortCancelled>(outcomes.error())) {
          return std::unexpected(std::move(outcomes.error()));
        }
        const std::string& text = std::get<record_port::RecordPortFailed>(outcomes.error()).text;
        for (std::size_t i = start; i < end; ++i) {
          fail(*entries[i].record, text);
        }
      } else {
        explain_rolled_back_batch(*outcomes);
        // Outcomes are paired by position. If the target returns fewer outcomes than payloads, the
        // trailing records get no outcome booked here.
        const std::size_t paired = std::min(end - start, outcomes->size());
        for (std::size_t i = 0; i < paired; ++i) {
          record_outcome(*entries[start + i].record, (*outcomes)[i], update);
        }
      }
      // Counted for every slice that reached the port, whether or not it succeeded.
      ++bookkeeping_.rest_calls;
    }
    return {};
  }

  void record_outcome(const TransferRecord& record, const record_port::RecordOutcome& outcome,
                      bool update) {
    if (outcome.success) {
      // An updated record already has its target id from plan_update. A created one needs the id
      // the target returns so that its children can refer to it.
      if (update) {
        bookkeeping_.outcomes.insert_or_assign(record.key, RecordUpdated{});
      } else if (outcome.id.has_value()) {
        target_ids_.insert_or_assign(record.key, *outcome.id);
        bookkeeping_.outcomes.insert_or_assign(record.key, RecordCreated{});
      } else {
        fail(record, "the target accepted the record without returning its id");
      }
      return;
    }
    // Only the first error is shown, as "CODE: message".
    if (!outcome.errors.empty()) {
      fail(record, fmt::format("{}: {}", outcome.errors.front().status_code,
                               outcome.errors.front().message));
      return;
    }
    fail(record, "the target refused the record without naming a reason");
  }

  const record_port::RecordRestPort& port_;
  const BundleTransferRequest& request_;
  const TransferReads& reads_;
  const concurrency::CancellationProbe& probe_;
  TargetIds target_ids_;
  TransferBookkeeping bookkeeping_;
};

} // namespace

std::expected<BundleTransferReport, record_port::RecordPortError>
transfer_bundle_records(const record_port::RecordRestPort& port,
                        const BundleTransferRequest& request, const ProgressCallback& progress,
                        const concurrency::CancellationProbe& probe) {
  // Bundles whose documents cannot be read get a failure row. Their records are absent from
  // built.records, so they are never sent.
  const TransferRecords built = build_transfer_records(request.documents);
  BundleTransferRows rows;
  for (const UnreadableBundle& unreadable : built.unreadable) {
    rows.emplace(
        unreadable.bundle,
        BundleTransferRow{.bundle = unreadable.bundle,
                          .message = fmt::format("The bundle document could not be read: {}.",
                                                 unreadable.message),
                          .ok = false});
  }
  BundleTransferReport report;
  // With no records to send, no org is read and only the rows for unreadable bundles are returned;
  // that list may be empty.
  if (built.records.empty()) {
    for (auto& [bundle, row] : rows) {
      report.push_back(std::move(row));
    }
    return report;
  }

  // The reads are given ignore_progress, so the caller's callback only hears the object name of
  // each step below.
  auto reads = read_transfer_inputs(port, request, built.records, ignore_progress, probe);
  if (!reads) {
    return std::unexpected(std::move(reads.error()));
  }
  TransferRun run(port, request, *reads, probe);
  // The steps arrive parents first, which target_ids_ depends on: a child's payload can only use
  // the ids of parents created or matched in an earlier step.
  for (const TransferStep& step : group_transfer_steps(built.records)) {
    progress(bundle_object_api_name(step.object));
    // A cancelled send ends the transfer without a report, even though the batches already sent
    // stay applied.
    if (auto sent = run.send_step(step); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
  }
  // Rows of bundles whose records were read and sent are filled in from the bookkeeping. These
  // rows are added next to any rows for unreadable bundles.
  summarize_bundle_transfer(request.documents, built.records, reads->schemas, run.bookkeeping(),
                            rows);
  for (auto& [bundle, row] : rows) {
    report.push_back(std::move(row));
  }
  return report;
}

} // namespace quillmark::bundle_transfer
