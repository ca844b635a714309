// One result row per bundle of a record transfer: what happened to its records, in one line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "bundle_transfer/send_check.h"
#include "bundle_transfer/transfer_records.h"
#include "bundle_transfer/transfer_schemas.h"

namespace quillmark::bundle_transfer {

struct BundleTransferRow {
  std::string bundle;
  std::string message;
  // No record of the bundle failed or stayed unattempted.
  bool ok = false;
  friend bool operator==(const BundleTransferRow&, const BundleTransferRow&) = default;
};

struct RecordCreated {
  friend bool operator==(const RecordCreated&, const RecordCreated&) = default;
};
struct RecordUpdated {
  friend bool operator==(const RecordUpdated&, const RecordUpdated&) = default;
};
struct RecordUnchanged {
  friend bool operator==(const RecordUnchanged&, const RecordUnchanged&) = default;
};
struct RecordFailed {
  std::string message;
  friend bool operator==(const RecordFailed&, const RecordFailed&) = default;
};

using BundleRecordOutcome =
    std::variant<RecordCreated, RecordUpdated, RecordUnchanged, RecordFailed>;

// What a run kept about its records; a record without an outcome was not attempted.
struct TransferBookkeeping {
  std::map<BundleRecordKey, BundleRecordOutcome> outcomes;
  std::map<BundleRecordKey, std::vector<std::string>> fields_left_out;
  std::map<BundleRecordKey, LinkNotes> link_notes;
  // Save requests sent and answered in the run.
  std::uint64_t rest_calls = 0;
};

using BundleTransferRows = std::map<std::string, BundleTransferRow>;

// Adds a row for every bundle of `documents` that has none yet; never replaces one.
void summarize_bundle_transfer(const BundleDocuments& documents,
                               const std::vector<TransferRecord>& records,
                               const TransferSchemas& schemas,
                               const TransferBookkeeping& bookkeeping, BundleTransferRows& rows);

} // namespace quillmark::bundle_transfer
