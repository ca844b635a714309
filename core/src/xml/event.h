// One event of the pull reader: its kind, its exact place in the document and its parts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "xml/attributes.h"

namespace quillmark::xml {

enum class EventKind {
  StartTag,              // <a ...>
  EndTag,                // </a>
  EmptyTag,              // <a .../> (one event, never a start and an end)
  Text,                  // character data as written: untrimmed, line endings kept
  CData,                 // <![CDATA[...]]>
  Comment,               // <!--...-->
  Declaration,           // <?xml ...?>
  ProcessingInstruction, // <?target ...?>
  Doctype,               // <!DOCTYPE ...> with any internal subset, never interpreted
  Reference,             // &name; or &#...; (text is split around every reference)
};

// Every view points into the document text (namespace URIs sometimes into the reader), so an
// event is valid as long as both live. `raw` is the document's bytes [begin, end): the events of
// a document tile it without gaps, a leading byte-order mark being the only byte left out.
struct Event {
  EventKind kind = EventKind::Text;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view raw;

  // Tags: the qualified name. Reference: the name between '&' and ';' ("amp", "#x26").
  // Declaration and processing instruction: the target. Otherwise empty.
  std::string_view name;
  // Tags only: the name split at its first colon, and the namespace the prefix (or, without one,
  // the default namespace) resolves to in the element's scope, its own declarations included.
  // Nothing when the prefix is unbound or no default namespace is in scope.
  std::string_view prefix;
  std::string_view local_name;
  std::optional<std::string_view> namespace_uri;

  // Text: the raw text (references never appear in it). CDATA and comment: what stands between
  // the delimiters. Declaration and processing instruction: the data after the target and its
  // white space. DOCTYPE: what stands between "<!DOCTYPE" and the final '>'. Otherwise empty.
  std::string_view content;

  // Start and empty tags: the text between the element name and the closing '>' or "/>".
  std::string_view attribute_text;
  std::size_t attribute_offset = 0;

  bool is_element_start() const {
    return kind == EventKind::StartTag || kind == EventKind::EmptyTag;
  }

  // The attributes of a start or empty tag in document order (none for other events).
  AttributeReader attributes(DuplicateCheck check = DuplicateCheck::On) const {
    return AttributeReader(attribute_text, attribute_offset, check);
  }
};

} // namespace quillmark::xml
