// The layout element merge laid out in one pass over the target: the usual shapes (elements
// replaced, placed after a neighbour or at the head of an existing column) without editing the
// whole text once per element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/layout_reader.h"
#include "merging/layout_merger.h"
#include "merging/layout_positions.h"

namespace quillmark::merging {

// A selected element found in the source: where it stands there and its text as written.
struct ResolvedLayoutElement {
  // Orders the elements as the source does: fields by their place, then related lists.
  std::uint64_t key = 0;
  LayoutElementKind kind = LayoutElementKind::Field;
  std::size_t section = 0; // fields: the source section holding the item
  std::size_t index = 0;   // related lists: the source index
  std::string name;
  std::string raw;
};

// The target text (after its byte-order marks) with every element placed exactly where placing
// them one at a time, each in the text the earlier ones left, would put it. None when an element
// needs a shape this road does not lay out (a new section or column, a target without related
// lists, a name the target holds for items of two kinds): that merge goes element by element.
std::optional<std::string>
merge_layout_in_one_pass(std::string_view text, const LayoutPositions& positions,
                         const documents::LayoutModel& source,
                         const std::vector<ResolvedLayoutElement>& elements);

} // namespace quillmark::merging
