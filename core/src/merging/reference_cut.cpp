// The reference filters' line-aware cut and the forward rebuild without the cut ranges.
#include "merging/reference_cut.h"

#include <stdexcept>

namespace quillmark::merging {

CutRange reference_cut_range(std::string_view text, std::size_t start, std::size_t end) {
  const std::size_t last_feed = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
  const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
  const std::string_view before = text.substr(line_start, start - line_start);
  if (before.find_first_not_of(" \t") != std::string_view::npos) {
    return {start, end};
  }
  std::size_t cut_end = end;
  if (text.substr(end).starts_with("\r\n")) {
    cut_end += 2;
  } else if (text.substr(end).starts_with('\n')) {
    cut_end += 1;
  }
  return {line_start, cut_end};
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
