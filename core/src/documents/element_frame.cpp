// Remembering an open element by its local name and namespace.
#include "documents/element_frame.h"

#include "documents/document_conventions.h"
#include "text/utf8.h"

namespace quillmark::documents {

std::string element_local_name(const xml::Event& element) {
  return text::decode_utf8_lossy(element.local_name);
}

ElementFrame ElementFrame::of(const xml::Event& element) {
  return {element_local_name(element), is_metadata_namespace(element)};
}

} // namespace quillmark::documents
