// Event text: the original slice, end tags in their plain form.
#include "xml/event_writer.h"

namespace quillmark::xml {

void append_event_text(std::string& out, const Event& event) {
  if (event.kind == EventKind::EndTag) {
    append_end_tag(out, event.name);
  } else {
    out.append(event.raw);
  }
}

void append_start_tag(std::string& out, std::string_view name) {
  out += '<';
  out.append(name);
  out += '>';
}

void append_end_tag(std::string& out, std::string_view name) {
  out += "</";
  out.append(name);
  out += '>';
}

} // namespace quillmark::xml
