// The text the review list shows for a row: what differs, or why it cannot be deployed, and
// which selected component needs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/comparison_row.h"

namespace quillmark::domain {

// The change summary, then the required-by note: "Required by {}" alone for a deployable
// row the target lacks, "{summary} (required by {})" otherwise.
std::string row_status_with_requirement(const ComparisonRow& row);

// The block reason when there is one; "Missing in target" for ADD; "No metadata changes" for
// NO_CHANGE; for UPDATE the differences, "Body", "Definition changed" and the bundle file
// counts joined with "; " (empty when there is none of them).
std::string row_change_summary(const ComparisonRow& row);

// "{name}: {source} -> {target}" with "null" for an absent value, or the display name alone
// when either value would not read well on one short line.
std::string attribute_difference_text(const AttributeDifference& difference);

// Absent, or at most 24 characters (Unicode scalar values) none of which is a control
// character.
bool is_short_plain_text(const std::optional<std::string>& text);

} // namespace quillmark::domain
