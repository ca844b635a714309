// The target health check: the record transfer rehearsed against the target without writing,
// reporting every target record that would make it fail and what can be done about it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_transfer/bundle_record_transfer.h"
#include "bundle_transfer/transfer_records.h"
#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer {

enum class FindingKind : std::uint8_t {
  // A target copy whose references the target cannot resolve.
  unfixable,
  // A record that matches several rows.
  duplicate,
  // Reference data the target lacks.
  missingCatalog,
};

std::string_view finding_kind_name(FindingKind kind);

struct TargetFinding {
  FindingKind kind = FindingKind::unfixable;
  std::string object;
  std::string label;
  // Byte order, no duplicates.
  std::vector<std::string> bundles;
  std::string problem;
  std::string fix;
  // Only when the target fix can delete the record.
  bool fixable = false;
  std::vector<std::string> record_ids;
  // Present exactly when fixable.
  std::optional<std::string> delete_id;
  BundleObject object_kind = BundleObject::ProductClassification;
  friend bool operator==(const TargetFinding&, const TargetFinding&) = default;
};

struct TargetFixPlan {
  std::vector<TargetFinding> findings;
  // Records held back only because a record they depend on is blocked.
  std::uint64_t dependents = 0;
  friend bool operator==(const TargetFixPlan&, const TargetFixPlan&) = default;
};

// Receives each step's subject with its number (from 1) and the total.
using HealthProgressSink =
    std::function<void(std::string_view text, std::uint32_t step, std::uint32_t total)>;

std::expected<TargetFixPlan, record_port::RecordPortError>
build_target_fix_plan(const record_port::RecordRestPort& port, const BundleTransferRequest& request,
                      const HealthProgressSink& progress,
                      const concurrency::CancellationProbe& probe);

// Target record Id to the number of constraint-model tags that address it; none when unknown.
using ModelTagCounts = std::optional<std::map<std::string, std::uint64_t>>;

// Fails only by cancellation; any other failure or an unreadable row makes the counts unknown.
std::expected<ModelTagCounts, record_port::RecordPortCancelled>
count_model_tags(const record_port::RecordRestPort& port, std::string_view target_alias,
                 const std::vector<std::string>& record_ids,
                 const concurrency::CancellationProbe& probe);

// "product relationship type {}", "standard price book" and the like.
std::string lookup_target_label(const LookupTarget& target);

} // namespace quillmark::bundle_transfer
