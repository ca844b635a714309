// Unicode White_Space and trimming that never cuts through a UTF-8 sequence.
#include "text/white_space.h"

#include "text/utf8.h"

namespace quillmark::text {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kWhiteSpace[] = {
    {U'\u0009', U'\u000D'}, {U'\u0020', U'\u0020'}, {U'\u0085', U'\u0085'}, {U'\u00A0', U'\u00A0'},
    {U'\u1680', U'\u1680'}, {U'\u2000', U'\u200A'}, {U'\u2028', U'\u2029'}, {U'\u202F', U'\u202F'},
    {U'\u205F', U'\u205F'}, {U'\u3000', U'\u3000'},
};

bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

bool is_white_space(char32_t code_point) {
  for (const CodePointRange& range : kWhiteSpace) {
    if (code_point >= range.first && code_point <= range.last) {
      return true;
    }
  }
  return false;
}

std::string_view trim_white_space_start(std::string_view utf8) {
  while (!utf8.empty()) {
    const DecodedScalar scalar = decode_scalar(utf8);
    if (!is_white_space(scalar.value)) {
      break;
    }
    utf8.remove_prefix(scalar.length);
  }
  return utf8;
}

std::string_view trim_white_space_end(std::string_view utf8) {
  while (!utf8.empty()) {
    // Step back to the start of the last sequence (at most three continuation bytes), and
    // cut it only when it decodes to white space that ends exactly at the end of the text.
    std::size_t start = utf8.size() - 1;
    while (start > 0 && utf8.size() - start < 4 && is_continuation_byte(utf8[start])) {
      --start;
    }
    const DecodedScalar scalar = decode_scalar(utf8.substr(start));
    if (start + scalar.length != utf8.size() || !is_white_space(scalar.value)) {
      break;
    }
    utf8.remove_suffix(scalar.length);
  }
  return utf8;
}

std::string_view trim_white_space(std::string_view utf8) {
  return trim_white_space_end(trim_white_space_start(utf8));
}

} // namespace quillmark::text
