// Reference syntax, resolution of the predefined entities and character references, unescaping.
#include "xml/references.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "xml/names.h"

namespace quillmark::xml {
namespace {

// One of the five entities that resolve_reference knows by name, with the single byte it stands
// for; any other name is reported as an unknown entity.
struct PredefinedEntity {
  std::string_view name;
  char character;
};

constexpr std::array<PredefinedEntity, 5> kPredefinedEntities{{
    {"lt", '<'},
    {"gt", '>'},
    {"amp", '&'},
    {"apos", '\''},
    {"quot", '"'},
}};

constexpr bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives the digit's value, or -1 for a byte that is not a digit in `base`, which the caller
// reports. For example, 'b' gives 11 in base 16 and -1 in base 10.
constexpr int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value;
}

// Writes the code point as one to four UTF-8 bytes, chosen by its size. For example, 0xE9 is below
// 0x800, so it takes two bytes: 0xC0|0x03 gives 0xC3 and 0x80|0x29 gives 0xA9.
void append_code_point(std::string& out, std::uint32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | value >> 6);
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | value >> 12);
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | value >> 18);
    out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

std::unexpected<ReferenceError> invalid_character_reference(std::string_view name,
                                                            std::string_view problem) {
  return std::unexpected(ReferenceError{ReferenceProblem::InvalidCharacterReference,
                                        fmt::format("character reference &{}; {}", name, problem)});
}

// `name` starts with '#'.
std::expected<void, ReferenceError> resolve_character_reference(std::string_view name,
                                                                std::string& out) {
  // Only a lowercase 'x' marks hexadecimal. "#X41" is read as decimal and fails at the 'X'.
  const bool hex = name.size() > 1 && name[1] == 'x';
  const int base = hex ? 16 : 10;
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) {
    return invalid_character_reference(name, "has no digits");
  }
  std::uint32_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    const int digit = digit_value(c, base);
    if (digit < 0) {
      return invalid_character_reference(name,
                                         hex ? "has a character that is not a hexadecimal digit"
                                             : "has a character that is not a decimal digit");
    }
    // Saturate instead of overflowing on long runs of digits; every digit is still checked.
    value = too_large ? value : value * static_cast<std::uint32_t>(base) + digit;
    // The value never exceeds 0x10FFFF before a multiply, and 0x10FFFF*16+15 still fits in 32
    // bits, so no step can wrap.
    too_large = too_large || value > 0x10FFFF;
  }
  if (too_large) {
    return invalid_character_reference(name, "is above U+10FFFF");
  }
  // Both "#0" and "#x000" end here.
  if (value == 0) {
    return invalid_character_reference(name, "names U+0000, which is not allowed");
  }
  if (value >= 0xD800 && value <= 0xDFFF) {
    return invalid_character_reference(name, fmt::format("names the surrogate U+{:04X}", value));
  }
  append_code_point(out, value);
  return {};
}

} // namespace

// Returns the length of the reference starting at the '&' at `pos`, counting the '&' and the ';',
// or 0 if there is none. After '#', any run of ASCII letters and digits is taken and checked only
// when it is resolved: "&#x4G;" has length 6 here and fails later.
std::size_t reference_length(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 1;
  if (end < text.size() && text[end] == '#') {
    ++end;
    while (end < text.size() && is_ascii_alnum(text[end])) {
      ++end;
    }
  } else {
    end = scan_name(text, end);
    // An '&' followed by no name, as in "& " or "&;", is not a reference.
    if (end == pos + 1) {
      return 0;
    }
  }
  // The ';' must directly follow the name, so "&amp " gives 0.
  return end < text.size() && text[end] == ';' ? end + 1 - pos : 0;
}

// `name` is the text between the '&' and the ';'.
std::expected<void, ReferenceError> resolve_reference(std::string_view name, std::string& out) {
  if (name.starts_with('#')) {
    return resolve_character_reference(name, out);
  }
  for (const auto& entity : kPredefinedEntities) {
    if (entity.name == name) {
      out += entity.character;
      return {};
    }
  }
  return std::unexpected(
      ReferenceError{ReferenceProblem::UnknownEntity, fmt::format("unknown entity: {}", name)});
}

// `offset` is where `raw` lies in the whole input, so errors report absolute bytes. On failure,
// `out` keeps everything appended before the bad reference.
std::expected<void, Error> append_unescaped(std::string_view raw, std::size_t offset,
                                            std::string& out) {
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t amp = raw.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(pos));
      break;
    }
    out.append(raw.substr(pos, amp - pos));
    const std::size_t length = reference_length(raw, amp);
    if (length == 0) {
      return std::unexpected(Error{offset + amp, stray_ampersand_description(offset + amp)});
    }
    // Cutting one byte from each end drops the '&' and the ';'. For example, "&lt;" has length 4
    // and gives "lt".
    if (auto resolved = resolve_reference(raw.substr(amp + 1, length - 2), out); !resolved) {
      return std::unexpected(Error{
          offset + amp, fmt::format("{} at byte {}", resolved.error().description, offset + amp)});
    }
    pos = amp + length;
  }
  return {};
}

// The pull reader and append_unescaped both report a stray '&' with this wording.
std::string stray_ampersand_description(std::size_t offset) {
  return fmt::format("stray '&' that does not start a reference at byte {}", offset);
}

} // namespace quillmark::xml
