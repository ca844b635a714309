// The local part of an element's qualified name.
#include "xml/local_xml_name.h"

#include "text/utf8.h"

namespace quillmark::xml {

std::string local_xml_name(const xml::Event& element) {
  std::string_view name = element.name;
  if (auto colon = name.find(':'); colon != std::string_view::npos) {
    name.remove_prefix(colon + 1);
  }
  return text::decode_utf8_lossy(name);
}

} // namespace quillmark::xml
