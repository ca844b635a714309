// The reference filters' line-aware cut and the forward rebuild without the cut ranges.
#include "merging/reference_cut.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quillmark::merging {

// Cutting one block at a time from the last one would copy the text once a block. The same
// result comes from one pass backwards: the text before a block is not touched by the cuts after
// it, and what follows the block once they are made is the text after it with the cuts that
// begin right there skipped.
std::string cut_blocks(std::string_view text, std::span<const CutRange> blocks) {
  std::vector<CutRange> cuts(blocks.size());
  for (std::size_t i = blocks.size(); i-- > 0;) {
    const CutRange& block = blocks[i];
    if (block.end < block.start || block.end > text.size() ||
        (i + 1 < blocks.size() && blocks[i + 1].start < block.end)) {
      throw std::logic_error("cut blocks must ascend without overlapping");
    }
    const std::size_t last_feed =
        block.start == 0 ? std::string_view::npos : text.rfind('\n', block.start - 1);
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    if (text.substr(line_start, block.start - line_start).find_first_not_of(" \t") !=
        std::string_view::npos) {
      cuts[i] = block;
      continue;
    }
    std::size_t later = i + 1;
    // The position in `text` of the next byte the later cuts leave at or after `at`.
    const auto left_after = [&](std::size_t at) {
      while (later < cuts.size() && cuts[later].start <= at) {
        at = std::max(at, cuts[later].end);
        ++later;
      }
      return at;
    };
    std::size_t cut_end = block.end;
    const std::size_t next = left_after(block.end);
    if (next < text.size() && text[next] == '\n') {
      cut_end = next + 1;
    } else if (next < text.size() && text[next] == '\r') {
      const std::size_t feed = left_after(next + 1);
      if (feed < text.size() && text[feed] == '\n') {
        cut_end = feed + 1;
      }
    }
    cuts[i] = {line_start, cut_end};
  }
  // A cut that took a line break beyond later cuts holds them: keep the union.
  std::vector<CutRange> merged;
  for (const CutRange& cut : cuts) {
    if (!merged.empty() && cut.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, cut.end);
    } else {
      merged.push_back(cut);
    }
  }
  return cut_ranges(text, merged);
}

std::string cut_ranges(std::string_view text, std::span<const CutRange> ranges) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const CutRange& range : ranges) {
    // Ranges come from one reading of this text; a descending or overlapping one would cut
    // bytes the caller meant to keep.
    if (range.start < copied || range.end < range.start || range.end > text.size()) {
      throw std::logic_error("cut ranges must ascend without overlapping");
    }
    out.append(text.substr(copied, range.start - copied));
    copied = range.end;
  }
  out.append(text.substr(copied));
  return out;
}

} // namespace quillmark::merging
