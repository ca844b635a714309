// Reading a layout text into its events, pairing its elements and reading elements back.
#include "documents/layout_document.h"

#include <algorithm>
#include <tuple>

#include "documents/byte_order_marks.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/names.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::documents {
namespace {

// Every layout failure is Invalid for the caller's path, already wrapped for return.
std::unexpected<MetadataDocumentError> invalid_layout(const std::filesystem::path& path,
                                                      std::string detail) {
  return std::unexpected(MetadataDocumentError::invalid(path, std::move(detail)));
}

// Where the detail of an event lies, as offsets into the document text.
std::pair<std::size_t, std::size_t> detail_range(const xml::Event& event, std::string_view text) {
  // Tags and references point at their name, text at its raw source, and CDATA at its content. Any
  // other event gets an empty range at its start. The subtraction needs the event's views to lie
  // inside text, the buffer the reader was given.
  std::string_view detail;
  switch (event.kind) {
  case xml::EventKind::StartTag:
  case xml::EventKind::EmptyTag:
  case xml::EventKind::EndTag:
  case xml::EventKind::Reference:
    detail = event.name;
    break;
  case xml::EventKind::CData:
  case xml::EventKind::Text:
    detail = event.kind == xml::EventKind::Text ? event.raw : event.content;
    break;
  default:
    return {event.begin, event.begin};
  }
  const auto begin = static_cast<std::size_t>(detail.data() - text.data());
  return {begin, begin + detail.size()};
}

// The namespace test depends on the reader's current scope, so it is taken while the event is
// current. It can be true only for start and empty tags.
LayoutEvent layout_event(const xml::Event& event, std::string_view text) {
  LayoutEvent recorded;
  recorded.kind = event.kind;
  recorded.begin = event.begin;
  recorded.end = event.end;
  std::tie(recorded.detail_begin, recorded.detail_end) = detail_range(event, text);
  recorded.in_metadata_namespace = event.is_element_start() && is_metadata_namespace(event);
  return recorded;
}

struct RootSearch {
  std::optional<std::size_t> root;
  bool root_closed = false;
};

// Pairs every start tag with its end tag; the last top-level element is the root.
RootSearch pair_elements(std::vector<LayoutEvent>& events) {
  // open holds the indices of start tags not yet closed. Each top-level start resets the search,
  // so of several top-level elements the last one wins. For <a><b/></a>, b closes at itself, a's
  // end tag closes a, and a is the root and closed.
  RootSearch search;
  std::vector<std::size_t> open;
  for (std::size_t index = 0; index < events.size(); ++index) {
    LayoutEvent& event = events[index];
    switch (event.kind) {
    case xml::EventKind::StartTag:
      if (open.empty()) {
        search = {index, false};
      }
      open.push_back(index);
      break;
    case xml::EventKind::EndTag:
      // The reader refuses an end tag with nothing open; should one still arrive it closes
      // nothing.
      if (!open.empty()) {
        events[open.back()].closing = index;
        open.pop_back();
        // The stack empties only when the current top-level element closes, so this marks the
        // latest root as closed.
        search.root_closed = search.root_closed || open.empty();
      }
      break;
    case xml::EventKind::EmptyTag:
      event.closing = index;
      if (open.empty()) {
        search = {index, true};
      }
      break;
    default:
      break;
    }
  }
  return search;
}

// An unclosed start tag counts as closing at itself.
std::size_t closing_of(const LayoutDocument& document, std::size_t index) {
  return document.events[index].closing.value_or(index);
}

} // namespace

std::expected<LayoutDocument, MetadataDocumentError>
parse_layout_document(std::string_view text, const std::filesystem::path& path) {
  LayoutDocument document;
  // Leading byte order marks are dropped before storing, so every offset refers to the stored
  // text, not the caller's.
  document.text = std::string(skip_byte_order_marks(text));
  // Events keep offsets rather than views, because views into this string could dangle once the
  // document is moved out.
  const std::string_view body = document.text;
  // Layouts run about ten bytes an event: growing the list step by step cost more than reading.
  document.events.reserve(body.size() / 8);
  xml::PullReader reader(body);
  xml::Event event;
  while (reader.next_into(event)) {
    // A doctype is refused as soon as it is seen, ahead of any later tokenizer error.
    if (event.kind == xml::EventKind::Doctype) {
      return invalid_layout(path, std::string(kDoctypeNotAllowed));
    }
    document.events.push_back(layout_event(event, body));
  }
  if (const auto& failure = reader.failure()) {
    return invalid_layout(path, reader_error_detail(reader, body, *failure));
  }
  const RootSearch search = pair_elements(document.events);
  if (!search.root) {
    return invalid_layout(path, "layout has no root element");
  }
  if (!search.root_closed) {
    return invalid_layout(path, "layout root is not closed");
  }
  document.root = *search.root;
  const LayoutEvent& root = document.events[document.root];
  // Any prefix works if it is bound to the Metadata API namespace: <md:Layout> passes when md is
  // bound to it.
  if (!root.in_metadata_namespace || event_local_name(document, document.root) != "Layout") {
    return invalid_layout(path, "root element must be Layout");
  }
  return document;
}

// Only direct children are returned. After each child the index jumps to its closing event, so
// nested elements are stepped over. Children outside the Metadata API namespace are also jumped
// over but not returned. An empty or unclosed element has no children.
std::vector<LayoutElement> layout_child_elements(const LayoutDocument& document,
                                                 std::size_t element) {
  std::vector<LayoutElement> children;
  const std::optional<std::size_t> closing = document.events[element].closing;
  if (!closing || *closing == element) {
    return children;
  }
  for (std::size_t index = element + 1; index < *closing; ++index) {
    const LayoutEvent& event = document.events[index];
    if (event.kind != xml::EventKind::StartTag && event.kind != xml::EventKind::EmptyTag) {
      continue;
    }
    const std::size_t child_closing = closing_of(document, index);
    if (event.in_metadata_namespace) {
      children.push_back({index, child_closing, event_local_name(document, index)});
    }
    index = child_closing;
  }
  return children;
}

// The first matching child wins, and later ones with the same name are ignored.
std::optional<std::string> find_layout_child(const LayoutDocument& document, std::size_t element,
                                             std::string_view local_name) {
  for (const LayoutElement& child : layout_child_elements(document, element)) {
    if (child.local_name == local_name) {
      return element_text(document, child.start, child.closing);
    }
  }
  return std::nullopt;
}

// Joins the text of every descendant in document order, nested elements included, then trims white
// space at both ends: <a> x<b>y</b> </a> gives "xy".
std::string element_text(const LayoutDocument& document, std::size_t start, std::size_t closing) {
  std::string joined;
  // The loop is also bounded by the event count, so a closing index past the end cannot read
  // outside the list.
  for (std::size_t index = start; index <= closing && index < document.events.size(); ++index) {
    switch (document.events[index].kind) {
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      joined += document.detail(index);
      break;
    case xml::EventKind::Reference: {
      // An entity a layout cannot define (anything but the five predefined ones) or a
      // character reference naming no character adds nothing.
      std::string character;
      if (xml::resolve_reference(document.detail(index), character)) {
        joined += character;
      }
      break;
    }
    default:
      break;
    }
  }
  return std::string(text::trim_white_space(joined));
}

// Returns the exact source from the start tag's first byte to the end of its closing tag, markup
// included. For an empty tag, start and closing are the same event.
std::string_view element_source_text(const LayoutDocument& document, std::size_t start,
                                     std::size_t closing) {
  const std::size_t begin = document.events[start].begin;
  const std::size_t end = document.events[closing].end;
  return std::string_view(document.text).substr(begin, end - begin);
}

std::string event_local_name(const LayoutDocument& document, std::size_t index) {
  const LayoutEvent& event = document.events[index];
  // Only start and empty tags have a name here; every other event gives an empty string.
  if (event.kind != xml::EventKind::StartTag && event.kind != xml::EventKind::EmptyTag) {
    return {};
  }
  // The prefix before the colon is dropped.
  const std::string_view local_name = xml::split_qualified_name(document.detail(index)).local_name;
  // Names are nearly always ASCII, which decodes to itself: the decoder is for the rest.
  if (std::ranges::all_of(local_name,
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(local_name);
  }
  return text::decode_utf8_lossy(local_name);
}

} // namespace quillmark::documents
