// The decision taken for every transfer record before it is sent (or, in the health check,
// before it would be): refuse it, create it, update it, or leave it as the target holds it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bundle_transfer/reference_data.h"
#include "bundle_transfer/transfer_records.h"
#include "bundle_transfer/transfer_schemas.h"
#include "bundle_transfer/transfer_steps.h"

namespace quillmark::bundle_transfer {

// Reference fields in the order visited: set to another target Id, or left as they are because
// the reference did not resolve in the target.
struct LinkNotes {
  std::vector<std::string> repointed;
  std::vector<std::string> unresolved;
  friend bool operator==(const LinkNotes&, const LinkNotes&) = default;
};

enum class RefuseReason : std::uint8_t { ambiguous, missing_field, gone_from_source };

// No target copy was found: the record may be created.
struct ProceedDecision {
  friend bool operator==(const ProceedDecision&, const ProceedDecision&) = default;
};

struct UpdateDecision {
  std::string target_id;
  std::map<std::string, std::string> fields_to_send;
  std::vector<std::string> fields_left_out;
  LinkNotes link_notes;
  friend bool operator==(const UpdateDecision&, const UpdateDecision&) = default;
};

struct UnchangedDecision {
  std::string target_id;
  std::vector<std::string> fields_left_out;
  LinkNotes link_notes;
  friend bool operator==(const UnchangedDecision&, const UnchangedDecision&) = default;
};

struct RefuseDecision {
  std::string message;
  // The target rows when the target is ambiguous; empty otherwise.
  std::vector<std::string> record_ids;
  RefuseReason reason = RefuseReason::ambiguous;
  friend bool operator==(const RefuseDecision&, const RefuseDecision&) = default;
};

// The target copy points at records the target does not have and the update would not replace
// those references: the target refuses every save of such a record.
struct RefuseDanglingDecision {
  std::string target_id;
  std::string problem;
  std::string message;
  friend bool operator==(const RefuseDanglingDecision&, const RefuseDanglingDecision&) = default;
};

using SendDecision = std::variant<ProceedDecision, UpdateDecision, UnchangedDecision,
                                  RefuseDecision, RefuseDanglingDecision>;

// What the decision reads, all read before and owned by the caller.
struct SendCheckInputs {
  const TransferSchemas& schemas;
  const RecordsByNaturalKey& source_records;
  const RecordsByNaturalKey& target_records;
  const TargetKeyIndex& key_index;
  const TargetIds& target_ids;
  const TransferReferenceData& reference_data;
};

SendDecision check_before_sending(const TransferRecord& record, const SendCheckInputs& inputs);

// "{label} matches {count} records in the {side}".
std::string describe_ambiguous_match(const BundleRecordKey& key, std::string_view side,
                                     std::size_t count);

} // namespace quillmark::bundle_transfer
