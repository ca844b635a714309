// Compares page layouts element by element: each field placed on a source layout and each of
// its related lists becomes a row of its own when the target's layout of the same name lacks
// it or holds it differently, so that chosen elements can be carried into the target's layout.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "documents/layout_reader.h"
#include "domain/comparison_row.h"
#include "metadata_types/name_rules.h"

namespace quillmark::comparison {

struct LayoutDifferences {
  std::vector<domain::ComparisonRow> rows;
  // One per source layout that was left out of the comparison.
  std::vector<std::string> notes;
};

// Source layouts in byte order of their names; per layout, a whole-layout ADD row when the
// target lacks it, else its element rows in byte order of their names. Never fails: a layout
// that cannot be compared becomes a note.
LayoutDifferences describe_layout_differences(std::span<const domain::ComponentSnapshot> source,
                                              std::span<const domain::ComponentSnapshot> target);

// A deployable FULL row for one element, named "<layout>::field:<name>" or
// "<layout>::relatedList:<name>", holding a copy of its layout's snapshot.
domain::ComparisonRow make_layout_item_row(const domain::ComponentSnapshot& layout,
                                           metadata_types::LayoutItemKind kind,
                                           std::string_view element_name, domain::ChangeKind change,
                                           std::vector<domain::AttributeDifference> differences);

// The model of a layout, or the note that excludes it.
std::expected<documents::LayoutModel, std::string>
read_layout_model_or_note(const domain::ComponentSnapshot& layout);

// "custom: A, B; excluded: C", each part only when its list is not empty; none when both are.
std::optional<std::string> related_list_buttons_text(const documents::LayoutRelatedList& list);

} // namespace quillmark::comparison
