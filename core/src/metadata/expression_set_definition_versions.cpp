// Reading a top-level element of an expression set definition version document.
#include "metadata/expression_set_definition_versions.h"

#include <fmt/format.h>

#include "metadata/byte_order_marks.h"
#include "metadata/document_conventions.h"
#include "metadata/element_frame.h"
#include "metadata/simple_xml_events.h"
#include "xml/pull_reader.h"

namespace quillmark::metadata {

// Returns the first element named `name` directly under the root, with its text and the range of
// its content. Offsets count in the caller's text, byte-order marks included. Nothing is returned
// when the root holds no such element.
std::expected<std::optional<VersionElement>, std::string>
read_expression_set_version_element(std::string_view text, std::string_view name) {
  constexpr std::string_view kRoot = "ExpressionSetDefinitionVersion";
  const std::string_view body = skip_byte_order_marks(text);
  const std::size_t offset = text.size() - body.size();
  xml::PullReader reader(body);
  std::size_t depth = 0;
  bool root_closed = false;
  bool capturing = false;
  std::optional<VersionElement> found;
  VersionElement element;
  while (true) {
    // An error is turned into a detailed message built from the reader and the body. An empty
    // result is the end of input.
    auto next = reader.next();
    if (!next) {
      return std::unexpected(reader_error_detail(reader, body, next.error()));
    }
    if (!*next) {
      break;
    }
    const xml::Event& event = **next;
    if (event.kind == xml::EventKind::StartTag) {
      const ElementFrame frame = ElementFrame::of(event);
      if (depth == 0) {
        const std::string found_name =
            frame.in_metadata_namespace ? frame.local_name : "outside the metadata namespace";
        if (found_name != kRoot) {
          return std::unexpected(
              fmt::format("the root element is `{}`, not `{}`", found_name, kRoot));
        }
      } else if (depth == 1 && !found && !capturing && frame.is(name)) {
        capturing = true;
        // The content starts just past the start tag's '>', and its end is filled in when the
        // element closes.
        element = VersionElement{{}, offset + event.end, 0};
      }
      ++depth;
    } else if (event.kind == xml::EventKind::Text) {
      if (capturing && depth == 2) {
        // Only text directly inside the element is gathered. Text of nested elements is skipped.
        element.text += xml_text_to_string(event.content);
      }
    } else if (event.kind == xml::EventKind::EndTag) {
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && capturing) {
        capturing = false;
        // The content ends at the '<' of the element's end tag.
        element.content_end = offset + event.begin;
        found = std::move(element);
      } else if (depth == 0) {
        root_closed = true;
      }
    }
  }
  // A self-closing root never reaches an end tag, so it fails here too. A self-closing child with
  // the sought name is never found.
  if (!root_closed) {
    return std::unexpected("the document has no closing root element");
  }
  return found;
}

} // namespace quillmark::metadata
