// The byte-order marks that editors leave at the start of a metadata document.
#pragma once

#include <string_view>

namespace quillmark::documents {

// The text after every U+FEFF at its very start: some tools write the mark more than once, and
// the readers count byte offsets from the first byte after the marks.
constexpr std::string_view skip_byte_order_marks(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (text.starts_with(kMark)) {
    text.remove_prefix(kMark.size());
  }
  return text;
}

} // namespace quillmark::documents
