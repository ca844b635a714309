// Builds the summary texts of a row.
#include "domain/row_summary.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "text/control_characters.h"
#include "text/utf8.h"

namespace quillmark::domain {
namespace {

// Longer values are left to the detail view; the list shows one short line per row.
constexpr std::size_t kShortTextLimit = 24;

// A present value that is the text "null" reads the same as an absent one.
std::string_view or_null(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view("null");
}

// Only non-zero counts appear, and only the added count names files: added 2, removed 0, changed 1
// gives "2 file(s) added, 1 changed".
std::string bundle_file_counts(const BundleFileChanges& changes) {
  std::vector<std::string> counts;
  if (changes.added != 0) {
    counts.push_back(fmt::format("{} file(s) added", changes.added));
  }
  if (changes.removed != 0) {
    counts.push_back(fmt::format("{} removed", changes.removed));
  }
  if (changes.changed != 0) {
    counts.push_back(fmt::format("{} changed", changes.changed));
  }
  return fmt::format("{}", fmt::join(counts, ", "));
}

std::string update_summary(const ComparisonRow& row) {
  std::vector<std::string> parts;
  // The three extra slots cover the body, definition and bundle entries that may follow the
  // attribute differences.
  parts.reserve(row.attribute_differences.size() + 3);
  for (const AttributeDifference& difference : row.attribute_differences) {
    parts.push_back(attribute_difference_text(difference));
  }
  if (row.body_changed) {
    parts.emplace_back("Body");
  }
  if (row.definition_changed) {
    parts.emplace_back("Definition changed");
  }
  // Counts that are present but all zero add no entry, so no empty part appears between the
  // separators.
  if (row.bundle_file_changes && *row.bundle_file_changes != BundleFileChanges{}) {
    parts.push_back(bundle_file_counts(*row.bundle_file_changes));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

} // namespace

bool is_short_plain_text(const std::optional<std::string>& text) {
  // Length counts Unicode scalar values, not bytes, so a value of 24 multibyte characters still
  // qualifies while 25 characters do not.
  return !text || (text::count_scalar_values(*text) <= kShortTextLimit &&
                   !text::contains_control_character(*text));
}

std::string attribute_difference_text(const AttributeDifference& difference) {
  if (!is_short_plain_text(difference.source_value) ||
      !is_short_plain_text(difference.target_value)) {
    return difference.display_name;
  }
  return fmt::format("{}: {} -> {}", difference.display_name, or_null(difference.source_value),
                     or_null(difference.target_value));
}

std::string row_change_summary(const ComparisonRow& row) {
  // A block reason wins over every change kind.
  if (row.block_reason) {
    return *row.block_reason;
  }
  switch (row.change) {
  case ChangeKind::ADD:
    return "Missing in target";
  case ChangeKind::UPDATE:
    return update_summary(row);
  // NO_CHANGE leaves the switch to share the final text, which any value outside the three
  // enumerators also gets.
  case ChangeKind::NO_CHANGE:
    break;
  }
  return "No metadata changes";
}

std::string row_status_with_requirement(const ComparisonRow& row) {
  if (!row.required_by) {
    return row_change_summary(row);
  }
  // The short form is only for an unblocked ADD; a blocked ADD row with reason R required by X
  // reads "R (required by X)".
  if (!row.block_reason && row.change == ChangeKind::ADD) {
    return fmt::format("Required by {}", *row.required_by);
  }
  return fmt::format("{} (required by {})", row_change_summary(row), *row.required_by);
}

} // namespace quillmark::domain
