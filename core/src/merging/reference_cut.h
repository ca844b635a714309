// The cut that the reference filters apply to the blocks they leave out, made from the last
// block to the first, each on the text the later cuts left: a block alone on its line goes with
// its indentation and the line break that then follows it; a block that shares its line with
// text in front of it goes alone, so that the line it shared keeps its ending.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "merging/metadata_edits.h"

namespace quillmark::merging {

// `text` without the blocks [start, end), which must ascend and not overlap. Cut from the last to
// the first, the blocks of a line that loses all of them take the whole line with them.
std::string cut_blocks(std::string_view text, std::span<const CutRange> blocks);

// `text` without the given ranges, which must ascend and not overlap.
std::string cut_ranges(std::string_view text, std::span<const CutRange> ranges);

} // namespace quillmark::merging
