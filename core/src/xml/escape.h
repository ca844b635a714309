// Escaping of text written into XML: the five characters that markup gives a meaning to.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::xml {

// Replaces each of & < > ' " (and only these) by &amp; &lt; &gt; &apos; &quot;.
std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string& out, std::string_view text);

} // namespace quillmark::xml
