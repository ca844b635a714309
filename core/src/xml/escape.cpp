// The five-character escape, copying unescaped runs whole.
#include "xml/escape.h"

#include <array>

namespace quillmark::xml {
namespace {

// One special character and the entity text written in its place.
struct Escape {
  char character;
  std::string_view replacement;
};

constexpr std::array<Escape, 5> kEscapes{{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'\'', "&apos;"},
    {'"', "&quot;"},
}};

// Must hold the same five characters as `kEscapes`. The search stops at these characters, and the
// table then supplies the replacement.
constexpr std::string_view kEscapedCharacters = "&<>'\"";

} // namespace

void append_escaped_xml_text(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Everything between two special characters is appended in one call, not byte by byte.
    const std::size_t special = text.find_first_of(kEscapedCharacters, pos);
    if (special == std::string_view::npos) {
      out.append(text.substr(pos));
      return;
    }
    out.append(text.substr(pos, special - pos));
    // A linear search over the five entries. It always matches, because `find_first_of` only stops
    // at characters that are in the table.
    for (const auto& escape : kEscapes) {
      if (escape.character == text[special]) {
        out.append(escape.replacement);
        break;
      }
    }
    pos = special + 1;
  }
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  // Escaping never shortens text, so the input size is a lower bound on the output size.
  out.reserve(text.size());
  append_escaped_xml_text(out, text);
  return out;
}

} // namespace quillmark::xml
