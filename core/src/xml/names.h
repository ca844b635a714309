// Byte classes of XML names and white space, and the split of a qualified name at its colon.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillmark::xml {

namespace detail {

enum : unsigned char { kNameStart = 1, kName = 2, kSpace = 4 };

constexpr std::array<unsigned char, 256> make_byte_classes() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Every byte of a multi-byte UTF-8 sequence counts as a name byte: names are checked for
    // their shape, not for the Unicode classes of their characters. A colon may not start a
    // name: ":a" would split into an empty prefix and pass for an unprefixed name.
    const bool start = letter || c == '_' || c >= 0x80;
    const bool inner = start || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    table[c] = static_cast<unsigned char>((start ? kNameStart : 0) | (inner ? kName : 0) |
                                          (space ? kSpace : 0));
  }
  return table;
}

inline constexpr std::array<unsigned char, 256> kByteClasses = make_byte_classes();

} // namespace detail

constexpr bool is_name_start_byte(char c) {
  return (detail::kByteClasses[static_cast<unsigned char>(c)] & detail::kNameStart) != 0;
}

constexpr bool is_name_byte(char c) {
  return (detail::kByteClasses[static_cast<unsigned char>(c)] & detail::kName) != 0;
}

// XML white space: space, tab, line feed, carriage return.
constexpr bool is_xml_space(char c) {
  return (detail::kByteClasses[static_cast<unsigned char>(c)] & detail::kSpace) != 0;
}

// The end of the name that starts at `pos`; `pos` itself when no name starts there.
constexpr std::size_t scan_name(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || !is_name_start_byte(text[pos])) {
    return pos;
  }
  ++pos;
  while (pos < text.size() && is_name_byte(text[pos])) {
    ++pos;
  }
  return pos;
}

constexpr std::size_t skip_xml_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_xml_space(text[pos])) {
    ++pos;
  }
  return pos;
}

// A qualified name split at its first colon; a name without one is all local name.
struct QualifiedName {
  std::string_view prefix;
  std::string_view local_name;
};

constexpr QualifiedName split_qualified_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    return {{}, name};
  }
  return {name.substr(0, colon), name.substr(colon + 1)};
}

} // namespace quillmark::xml
