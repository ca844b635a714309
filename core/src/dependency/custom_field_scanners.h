// The two reference scanners of custom field documents: what a lookup points to and filters
// on, and what a roll-up summary aggregates.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dependency/reference_scan.h"

namespace quillmark::dependency {

struct LookupReferences {
  // Every non-empty CustomField/referenceTo value as written.
  std::set<std::string> reference_targets;
  // CustomField/lookupFilter/filterItems/field values that are custom field references.
  std::set<std::string> filter_fields;

  friend bool operator==(const LookupReferences&, const LookupReferences&) = default;
};

struct SummaryReferences {
  std::optional<std::string> summarized_field;
  std::optional<std::string> summary_foreign_key;
  std::set<std::string> filter_fields;

  friend bool operator==(const SummaryReferences&, const SummaryReferences&) = default;
};

std::expected<LookupReferences, ScanFailure> scan_custom_field_lookups(std::string_view label,
                                                                       std::string_view text);

std::expected<SummaryReferences, ScanFailure> scan_custom_field_summaries(std::string_view label,
                                                                          std::string_view text);

} // namespace quillmark::dependency
