// The texts of the target health decision on the results screen and in failures.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bundle_transfer/overloaded.h"
#include "workflow/target_health.h"

namespace quillmark::workflow {
namespace {

// Builds one sentence, such as "Target fix: A: 2 deleted, B: 1 deleted, 1 refused (x)." Objects
// appear in map order, "nothing deleted" stands in when the map is empty, and each refusal line
// counts as one refusal.
std::string fixed_summary(const TargetHealthFixed& fixed) {
  std::string parts;
  for (const auto& [object, count] : fixed.deleted) {
    parts += fmt::format("{}{}: {} deleted", parts.empty() ? "" : ", ", object, count);
  }
  if (parts.empty()) {
    parts = "nothing deleted";
  }
  std::string refused;
  if (!fixed.lines.empty()) {
    refused = fmt::format(", {} refused ({})", fixed.lines.size(), fmt::join(fixed.lines, "; "));
  }
  return fmt::format("Target fix: {}{}.", parts, refused);
}

} // namespace

// Gives the text for each decision kind; decide_deploy also uses it to store a fix in the history.
std::string target_health_summary(const TargetHealthDecision& decision) {
  return std::visit(
      bundle_transfer::Overloaded{
          [](const TargetHealthFixed& fixed) { return fixed_summary(fixed); },
          [](const TargetHealthDeployedWithoutFixing& deployed) {
            std::string text = fmt::format(
                "Target health check: deployed without fixing {} findings.", deployed.findings);
            if (deployed.history.empty()) {
              return text;
            }
            // Earlier fix summaries come first, one per line, followed by the deploy sentence.
            return fmt::format("{}\n{}", fmt::join(deployed.history, "\n"), text);
          },
          [](const TargetHealthNoFindingsAfterRecheck&) {
            return std::string("Target health check: no findings remained after the re-check.");
          }},
      decision);
}

std::optional<std::string> deleted_before_failure_note(std::uint64_t deleted) {
  // Zero gives no note, so callers add one only when something was deleted.
  if (deleted == 0) {
    return std::nullopt;
  }
  return fmt::format("{} records were deleted in the target before the check failed.", deleted);
}

// Sums the counts of all objects: {A: 2, B: 3} gives 5.
std::uint64_t total_deleted(const std::map<std::string, std::uint64_t>& deleted) {
  std::uint64_t total = 0;
  for (const auto& [object, count] : deleted) {
    total += count;
  }
  return total;
}

} // namespace quillmark::workflow
