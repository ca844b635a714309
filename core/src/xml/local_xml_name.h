// The local part of an element's qualified name, for readers that check the namespace apart.
#pragma once

#include <string>

#include "xml/event.h"

namespace quillmark::xml {

// The qualified name after its first colon (the whole name without one), as owned text with bytes
// that are not UTF-8 replaced by U+FFFD. Never fails.
std::string local_xml_name(const xml::Event& element);

} // namespace quillmark::xml
