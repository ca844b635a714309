// Makes a target CustomField document's history tracking follow the source: `trackFeedHistory`
// and `trackHistory` are replaced in place or inserted where the element order puts them, and
// every other byte of the document is kept.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::merging {

inline constexpr std::string_view kFieldDocumentNotClosed =
    "the field document has no closing root element";
// A root outside the Metadata API namespace holds no element the merge could find again: each
// merge would add one more pair.
inline constexpr std::string_view kFieldDocumentForeignRoot =
    "the field document's root element is not in the metadata namespace";

// One top-level element of the root, bound to the Metadata API namespace: its local name and
// its range from the "<" of its start tag to just past the ">" of its end tag.
struct FieldDocumentElement {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const FieldDocumentElement&, const FieldDocumentElement&) = default;
};

struct FieldDocumentScan {
  std::vector<FieldDocumentElement> elements;
  // The "<" of the root's end tag.
  std::size_t root_end = 0;
  // What an element written into the root is prefixed with to be a metadata element ("md:" when
  // the root binds the namespace to md and has another default, or none); mostly empty.
  std::string element_prefix;
};

// One reading of a CustomField body (byte-order marks already taken off). The root's own name
// is not checked, its namespace is. Failures: the tokenizer's own description,
// `kFieldDocumentForeignRoot` or `kFieldDocumentNotClosed`.
std::expected<FieldDocumentScan, std::string> scan_field_document(std::string_view body);

// The target text with both tracking values written. The text is returned even when nothing
// changed; a failure (a text that is not UTF-8, or a failed scan) leaves the caller with the
// text it had.
std::expected<std::string, std::string>
merge_field_tracking(std::string_view text, bool track_history, bool track_feed_history);

} // namespace quillmark::merging
