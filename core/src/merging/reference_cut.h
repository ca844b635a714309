// The cut that the reference filters apply to the blocks they leave out: a block alone on its
// line goes with its indentation and its line break; a block that shares its line with text in
// front of it goes alone, so that the line it shared keeps its ending.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "merging/metadata_edits.h"

namespace quillmark::merging {

// The range to delete for the block [start, end) of `text`.
CutRange reference_cut_range(std::string_view text, std::size_t start, std::size_t end);

// `text` without the given ranges, which must ascend and not overlap.
std::string cut_ranges(std::string_view text, std::span<const CutRange> ranges);

} // namespace quillmark::merging
