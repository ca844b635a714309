// Writing events back as text, and the tags of elements built from scratch.
#pragma once

#include <string>
#include <string_view>

#include "xml/event.h"

namespace quillmark::xml {

// Appends the textual form of an event read from a document: its bytes as read (tags with their
// attributes, quoting and inner white space; text still escaped; references as "&name;"), except
// an end tag, which is written as "</" name ">" without any white space inside.
void append_event_text(std::string& out, const Event& event);

// "<name>" and "</name>"; the name is written as given.
void append_start_tag(std::string& out, std::string_view name);
void append_end_tag(std::string& out, std::string_view name);

} // namespace quillmark::xml
