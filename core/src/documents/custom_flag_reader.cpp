// Reading the top-level custom flag of a document.
#include "documents/custom_flag_reader.h"

#include "documents/byte_order_marks.h"
#include "documents/simple_xml_events.h"
#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::documents {

// `depth` counts open elements, and the root makes it 1, so a `custom` start at depth 1 is a child
// of the root. Its text, including that of any nested elements, is gathered until depth falls back
// to 1. A value such as " True " gives true; any other value leaves the earlier flag unchanged.
std::expected<std::optional<bool>, std::string> read_custom_flag(std::string_view text) {
  SimpleEventReader reader(skip_byte_order_marks(text));
  std::optional<bool> flag;
  std::size_t depth = 0;
  std::optional<std::string> buffer;
  while (true) {
    auto event = reader.next();
    if (!event) {
      return std::unexpected(std::move(event.error()));
    }
    switch (event->kind) {
    case SimpleEventKind::Start:
      if (depth == 1 && event->name == "custom") {
        buffer.emplace();
      }
      ++depth;
      break;
    case SimpleEventKind::Text:
      if (buffer) {
        *buffer += event->text;
      }
      break;
    case SimpleEventKind::End:
      // A stray end tag cannot push the depth below zero.
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && buffer) {
        const std::string_view value = text::trim_white_space(*buffer);
        if (text::equals_ignore_ascii_case(value, "true")) {
          flag = true;
        } else if (text::equals_ignore_ascii_case(value, "false")) {
          flag = false;
        }
        buffer.reset();
      }
      break;
    case SimpleEventKind::EndOfInput:
      return flag;
    default:
      break;
    }
  }
}

} // namespace quillmark::documents
