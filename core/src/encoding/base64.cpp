// Base64 encoding and strict decoding.
#include "encoding/base64.h"

#include <array>
#include <cstdint>

namespace quillmark::encoding {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Every byte starts invalid and only the 64 alphabet characters get their index, so '=' and every
// other byte decode as kInvalid.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

} // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make one 24-bit group, which is cut into four 6-bit indices, highest first.
    const std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += kAlphabet[group >> 6 & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  // One leftover byte yields two characters and "==", two leftover bytes yield three characters
  // and "=", with the missing low bits taken as zero.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) {
      group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    }
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected("base64 text length is not a multiple of 4");
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last_group = i + 4 == text.size();
    // Only the last group may carry padding; a '=' in any earlier group is not in the table and is
    // refused as an invalid character.
    const std::size_t padding =
        last_group ? (text[i + 3] == '=' ? 1 : 0) + (text[i + 2] == '=' ? 1 : 0) : 0;
    // A single '=' must be the last character, so a '=' in the third position followed by a real
    // fourth character is refused.
    if (padding == 1 && text[i + 2] == '=') {
      return std::unexpected("invalid base64 padding");
    }
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // Padded positions shift in zero bits so that the group keeps its 24-bit layout.
      if (j >= 4 - padding) {
        group <<= 6;
        continue;
      }
      const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i + j])];
      if (value == kInvalid) {
        return std::unexpected("invalid base64 character at index " + std::to_string(i + j));
      }
      group = group << 6 | value;
    }
    out += static_cast<char>(group >> 16 & 0xFF);
    // Two padding characters leave one byte, one leaves two, and none leaves three.
    if (padding < 2) {
      out += static_cast<char>(group >> 8 & 0xFF);
    }
    if (padding < 1) {
      out += static_cast<char>(group & 0xFF);
    }
  }
  return out;
}

} // namespace quillmark::encoding
