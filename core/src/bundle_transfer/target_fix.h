// The target fix: deleting the broken target copies the user chose, so the deploy creates them
// anew from the source.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "bundle_transfer/reference_data.h"
#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer {

struct DeleteGroup {
  // The object's API name, also the progress text.
  std::string object;
  std::vector<std::string> record_ids;
  friend bool operator==(const DeleteGroup&, const DeleteGroup&) = default;
};

struct TargetFixRequest {
  std::string target_alias;
  std::vector<DeleteGroup> groups;
  std::string api_version;
};

struct TargetFixResult {
  // Object API name to the records the target deleted; objects without deletions are absent.
  std::map<std::string, std::uint64_t> deleted;
  // Record Id to the reason it was not deleted.
  std::map<std::string, std::string> failed;
  friend bool operator==(const TargetFixResult&, const TargetFixResult&) = default;
};

struct TargetFixCancelled {
  std::uint64_t deleted = 0;
  std::uint64_t total = 0;
  // Ids of a delete request already sent when the cancellation was noticed.
  std::uint64_t in_flight = 0;
  friend bool operator==(const TargetFixCancelled&, const TargetFixCancelled&) = default;
};

using TargetFixOutcome = std::variant<TargetFixResult, TargetFixCancelled>;

// One request per chunk of at most 200 Ids; deletions already answered stay done.
TargetFixOutcome delete_target_fix_records(const record_port::RecordRestPort& port,
                                           std::string_view target_alias,
                                           const std::vector<DeleteGroup>& groups,
                                           const ProgressCallback& progress,
                                           const concurrency::CancellationProbe& probe);

} // namespace quillmark::bundle_transfer
