// Writes the two history tracking elements into a CustomField document as text edits.
#include "merging/tracking_merger.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "documents/document_conventions.h"
#include "merging/metadata_edits.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {

namespace {

// The CustomField elements that follow each entry in the Metadata API's element order: a missing
// entry goes in front of the first of them that the document has.
constexpr std::array<std::string_view, 8> kAfterFeedHistory = {
    "trackHistory", "trackTrending", "translateData", "type",
    "unique",       "valueSet",      "visibleLines",  "writeRequiresMasterRead"};
// For `trackHistory` the list of later elements starts at `trackTrending`. For `trackFeedHistory`
// it also includes `trackHistory`, so a feed entry goes in front of an existing `trackHistory`.
constexpr std::span<const std::string_view> kAfterHistory = std::span(kAfterFeedHistory).subspan(1);

// One element to write: its local name, the boolean it carries, and the names that must come after
// it.
struct TrackingEntry {
  std::string_view name;
  bool value = false;
  std::span<const std::string_view> later;
};

// With prefix "md:", name "trackHistory" and value true, this gives
// "<md:trackHistory>true</md:trackHistory>".
std::string element_text(const TrackingEntry& entry, std::string_view prefix) {
  return fmt::format("<{0}{1}>{2}</{0}{1}>", prefix, entry.name, entry.value ? "true" : "false");
}

// The body is scanned again for each entry, because an earlier entry's edit moves every offset
// after it.
std::expected<std::string, std::string> write_entry(const std::string& body,
                                                    const TrackingEntry& entry) {
  auto scan = scan_field_document(body);
  if (!scan) {
    return std::unexpected(std::move(scan.error()));
  }
  const std::vector<FieldDocumentElement>& elements = scan->elements;
  const std::string element = element_text(entry, scan->element_prefix);
  const auto existing = std::ranges::find(elements, entry.name, &FieldDocumentElement::name);
  // An existing element is replaced whole, start tag to end tag. Only the first element of that
  // name is found.
  if (existing != elements.end()) {
    return splice_text(body, existing->start, existing->end, element);
  }
  const std::string line_ending(document_line_ending(body));
  // A root with no children gets the element just before its end tag, on its own line with four
  // spaces of indentation, followed by a line ending so the end tag starts a new line.
  if (elements.empty()) {
    return splice_text(body, scan->root_end, scan->root_end,
                       line_ending + "    " + element + line_ending);
  }
  // The first element in document order whose name is in `later` is the one the new element goes
  // in front of.
  const auto later = std::ranges::find_if(elements, [&](const FieldDocumentElement& e) {
    return std::ranges::find(entry.later, e.name) != entry.later.end();
  });
  if (later != elements.end()) {
    const std::string indentation(element_indentation(body, later->start));
    // The new element takes the later element's place after that element's indentation. The later
    // element moves to a new line with the same indentation, so both lines stay aligned.
    return splice_text(body, later->start, later->start, element + line_ending + indentation);
  }
  // When nothing later exists, the element goes after the last child, on a new line indented like
  // that child.
  const FieldDocumentElement& last = elements.back();
  const std::string indentation(element_indentation(body, last.start));
  return splice_text(body, last.end, last.end, line_ending + indentation + element);
}

} // namespace

std::expected<FieldDocumentScan, std::string> scan_field_document(std::string_view body) {
  xml::PullReader reader(body);
  FieldDocumentScan scan;
  std::size_t depth = 0;
  std::optional<std::string_view> open_child;
  std::size_t open_start = 0;
  std::optional<std::size_t> root_end;
  bool root_seen = false;
  xml::Event current;
  while (reader.next_into(current)) {
    const std::size_t before = current.begin;
    // The check is made once, on the first element start at depth 0, which is the root.
    if (depth == 0 && !root_seen && current.is_element_start()) {
      // Under a root outside the namespace no element is a metadata element: the merge would
      // never find what it wrote and would add another pair on every run.
      if (!documents::is_metadata_namespace(current)) {
        return std::unexpected(std::string(kFieldDocumentForeignRoot));
      }
      root_seen = true;
      scan.element_prefix = root_child_prefix(current);
    }
    switch (current.kind) {
    case xml::EventKind::StartTag:
      // `metadata_local_name` gives nothing for an element outside the metadata namespace. Such a
      // child is still tracked for depth but is never listed.
      if (depth == 1) {
        open_child = metadata_local_name(current);
        open_start = before;
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      if (depth == 1) {
        // Self-closing children are listed too, their range ending just past the "/>".
        if (auto name = metadata_local_name(current)) {
          scan.elements.push_back({std::string(*name), before, reader.position()});
        }
      }
      break;
    case xml::EventKind::EndTag:
      if (depth == 2) {
        if (open_child) {
          scan.elements.push_back({std::string(*open_child), open_start, reader.position()});
        }
        open_child.reset();
        depth = 1;
      } else if (depth > 2) {
        --depth;
      } else {
        // Only the first end tag that closes the root is kept, as the offset of its '<'.
        if (!root_end) {
          root_end = before;
        }
        depth = 0;
      }
      break;
    default:
      break;
    }
  }
  if (const auto& failure = reader.failure()) {
    return std::unexpected(failure->description);
  }
  // A self-closing root has no end tag, so it also fails here, as does a body with no element at
  // all.
  if (!root_end) {
    return std::unexpected(std::string(kFieldDocumentNotClosed));
  }
  scan.root_end = *root_end;
  return scan;
}

std::expected<std::string, std::string>
merge_field_tracking(std::string_view text, bool track_history, bool track_feed_history) {
  if (auto valid = check_document_utf8(text); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  const std::string_view prefix = byte_order_mark_prefix(text);
  std::string body(text.substr(prefix.size()));
  // `trackFeedHistory` is written first. When `trackHistory` is then missing, it is inserted
  // before the first element from `trackTrending` on. For a body holding only `<type>`, both
  // entries go in front of it, in the order feed history, history, type.
  const std::array<TrackingEntry, 2> entries = {
      TrackingEntry{"trackFeedHistory", track_feed_history, kAfterFeedHistory},
      TrackingEntry{"trackHistory", track_history, kAfterHistory}};
  for (const TrackingEntry& entry : entries) {
    auto edited = write_entry(body, entry);
    if (!edited) {
      return std::unexpected(std::move(edited.error()));
    }
    body = std::move(*edited);
  }
  // The edited body is read once more, so a text that no longer scans whole is never returned.
  if (auto final_scan = scan_field_document(body); !final_scan) {
    return std::unexpected(std::move(final_scan.error()));
  }
  // Without marks the body is returned as it is, with no further copy.
  if (prefix.empty()) {
    return body;
  }
  return std::string(prefix) + body;
}

} // namespace quillmark::merging
