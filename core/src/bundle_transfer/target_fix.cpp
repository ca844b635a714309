// Deleting the chosen broken target copies, chunk by chunk, with a reason for each one kept.
#include "bundle_transfer/target_fix.h"

#include <algorithm>

#include <fmt/format.h>

namespace quillmark::bundle_transfer {
namespace {

// For example, 450 Ids give chunks 0–199, 200–399 and 400–449, which is three requests.
constexpr std::size_t kIdsPerDelete = 200;

// Only the first error is reported, with its status code.
std::string refusal_reason(const record_port::RecordOutcome& outcome) {
  if (outcome.errors.empty()) {
    return "the target refused the record without naming a reason";
  }
  return fmt::format("{}: {}", outcome.errors.front().status_code, outcome.errors.front().message);
}

} // namespace

TargetFixOutcome delete_target_fix_records(const record_port::RecordRestPort& port,
                                           std::string_view target_alias,
                                           const std::vector<DeleteGroup>& groups,
                                           const ProgressCallback& progress,
                                           const concurrency::CancellationProbe& probe) {
  // The total spans every group, so a cancellation reports progress against the whole job.
  std::uint64_t total = 0;
  for (const DeleteGroup& group : groups) {
    total += group.record_ids.size();
  }
  TargetFixResult result;
  std::uint64_t deleted = 0;
  for (const DeleteGroup& group : groups) {
    progress(group.object);
    const std::vector<std::string>& ids = group.record_ids;
    for (std::size_t start = 0; start < ids.size(); start += kIdsPerDelete) {
      // Cancellation is checked before each chunk is sent, so nothing is in flight at this point.
      if (probe.is_cancelled()) {
        return TargetFixCancelled{.deleted = deleted, .total = total, .in_flight = 0};
      }
      const std::size_t end = std::min(ids.size(), start + kIdsPerDelete);
      const std::vector<std::string> chunk(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                           ids.begin() + static_cast<std::ptrdiff_t>(end));
      auto outcomes = port.delete_records(target_alias, chunk, probe);
      if (!outcomes.has_value()) {
        if (std::holds_alternative<record_port::RecordPortCancelled>(outcomes.error())) {
          // The whole chunk is counted as in flight, and `deleted` leaves it out because its
          // outcome is unknown.
          return TargetFixCancelled{.deleted = deleted, .total = total, .in_flight = chunk.size()};
        }
        // The group's later chunks are not sent: the same failure would meet them.
        const std::string& text = std::get<record_port::RecordPortFailed>(outcomes.error()).text;
        // Every Id from this chunk to the group's end is marked failed with the port's text.
        // `break` then moves on to the next group.
        for (std::size_t i = start; i < ids.size(); ++i) {
          result.failed.insert_or_assign(ids[i], text);
        }
        break;
      }
      // Outcomes are matched to Ids by position, so a count mismatch fails the whole chunk. Later
      // chunks are still sent.
      if (outcomes->size() != chunk.size()) {
        for (const std::string& id : chunk) {
          result.failed.insert_or_assign(
              id, "the target answered the delete request with an unexpected body");
        }
        continue;
      }
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        if ((*outcomes)[i].success) {
          // An object gains an entry in `deleted` only on its first success.
          ++result.deleted[group.object];
          ++deleted;
        } else {
          result.failed.insert_or_assign(chunk[i], refusal_reason((*outcomes)[i]));
        }
      }
    }
  }
  return result;
}

} // namespace quillmark::bundle_transfer
