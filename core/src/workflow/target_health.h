// What the workflow remembers of the target health check: the fixes made for one comparison,
// the decision the user took before deploying, and the texts both give the results screen.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmark::workflow {

// The fixes of one comparison; a fix in another comparison starts a new ledger.
struct TargetFixLedger {
  std::uint64_t session_number = 0;
  // Every refusal line of the fixes, oldest first.
  std::vector<std::string> lines;
  // Object API name to the records the fixes deleted.
  std::map<std::string, std::uint64_t> deleted;

  friend bool operator==(const TargetFixLedger&, const TargetFixLedger&) = default;
};

struct TargetHealthFixed {
  std::vector<std::string> lines;
  std::map<std::string, std::uint64_t> deleted;
  // Record Id to reason, of the last fix only.
  std::map<std::string, std::string> refused;

  friend bool operator==(const TargetHealthFixed&, const TargetHealthFixed&) = default;
};

struct TargetHealthDeployedWithoutFixing {
  // The summaries of what was decided before, shown first.
  std::vector<std::string> history;
  std::uint64_t findings = 0;

  friend bool operator==(const TargetHealthDeployedWithoutFixing&,
                         const TargetHealthDeployedWithoutFixing&) = default;
};

struct TargetHealthNoFindingsAfterRecheck {
  friend bool operator==(const TargetHealthNoFindingsAfterRecheck&,
                         const TargetHealthNoFindingsAfterRecheck&) = default;
};

using TargetHealthDecision = std::variant<TargetHealthFixed, TargetHealthDeployedWithoutFixing,
                                          TargetHealthNoFindingsAfterRecheck>;

// The line the results screen shows for the decision.
std::string target_health_summary(const TargetHealthDecision& decision);

// "{} records were deleted in the target before the check failed."; none for 0.
std::optional<std::string> deleted_before_failure_note(std::uint64_t deleted);

std::uint64_t total_deleted(const std::map<std::string, std::uint64_t>& deleted);

} // namespace quillmark::workflow
