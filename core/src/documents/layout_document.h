// A page layout as the list of its XML events with their byte ranges, for finding elements,
// reading their text and locating their exact source for splicing.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_conventions.h"
#include "xml/event.h"

namespace quillmark::documents {

// One event of the layout text. Positions are byte offsets into `LayoutDocument::text`; the
// events tile the text without gaps, the first starting at 0.
struct LayoutEvent {
  xml::EventKind kind = xml::EventKind::Text;
  std::size_t begin = 0;
  std::size_t end = 0;
  // Tags: the qualified name; reference: the name between '&' and ';'; CDATA: the content
  // between the delimiters; text: the whole text. Empty for the other kinds.
  std::size_t detail_begin = 0;
  std::size_t detail_end = 0;
  // Start and empty-element tags bound to the Metadata API namespace.
  bool in_metadata_namespace = false;
  // Start tags: the index of the matching end tag; an empty-element tag closes itself.
  std::optional<std::size_t> closing;
};

// Never changed after parsing. Holds offsets only, so copies and moves stay valid.
struct LayoutDocument {
  // The layout text after its leading byte-order marks.
  std::string text;
  std::vector<LayoutEvent> events;
  std::size_t root = 0;

  std::string_view raw(std::size_t index) const {
    const LayoutEvent& event = events[index];
    return std::string_view(text).substr(event.begin, event.end - event.begin);
  }
  std::string_view detail(std::size_t index) const {
    const LayoutEvent& event = events[index];
    return std::string_view(text).substr(event.detail_begin, event.detail_end - event.detail_begin);
  }
};

// A direct child element found by `layout_child_elements`.
struct LayoutElement {
  std::size_t start = 0;
  std::size_t closing = 0;
  std::string local_name;
};

// The document of a layout text; `path` only fills errors. Refuses a DOCTYPE, malformed XML, a
// text without a closed root element and a root other than Layout in the Metadata API namespace.
std::expected<LayoutDocument, MetadataDocumentError>
parse_layout_document(std::string_view text, const std::filesystem::path& path);

// The direct children of an element that are bound to the Metadata API namespace, in order.
// Deeper elements are never listed.
std::vector<LayoutElement> layout_child_elements(const LayoutDocument& document,
                                                 std::size_t element);

// The `element_text` of the first child listed by `layout_child_elements` with that local name.
std::optional<std::string> find_layout_child(const LayoutDocument& document, std::size_t element,
                                             std::string_view local_name);

// The text of the element and everything nested in it: text pieces, CDATA content, character
// references and the five predefined entities joined in order, any other entity dropped, and
// the result trimmed of white space. Line endings are left as they are.
std::string element_text(const LayoutDocument& document, std::size_t start, std::size_t closing);

// The element exactly as written, from its start tag through its closing event.
std::string_view element_source_text(const LayoutDocument& document, std::size_t start,
                                     std::size_t closing);

// The local name of a start or empty-element event (bytes that are not UTF-8 replaced by
// U+FFFD); empty for any other event.
std::string event_local_name(const LayoutDocument& document, std::size_t index);

} // namespace quillmark::documents
