// The bookkeeping that the steps of one constraint-model transfer share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmark::revenue_sync {

struct TransferLedger {
  // Failure texts of record-port calls that ended a step without ending the model.
  std::vector<std::string> notes;
  // Every step adds 1 just before it calls the record port, whatever the call's outcome.
  std::uint64_t rest_calls = 0;
};

// Shown as "{subject} → {reason}".
struct TransferIssue {
  std::string subject;
  std::string reason;
  friend bool operator==(const TransferIssue&, const TransferIssue&) = default;
};

} // namespace quillmark::revenue_sync
