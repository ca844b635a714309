// UTF-8 decoding by the well-formed byte sequences of the Unicode standard (Table 3-7).
#include "text/utf8.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace quillmark::text {
namespace {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// What a lead byte demands: the total length of its sequence and the range its second byte
// must lie in (the narrower ranges exclude overlong forms, surrogates and values above
// U+10FFFF). A length of 0 marks a byte that cannot start a sequence.
struct LeadRule {
  std::uint8_t length;
  std::uint8_t second_low;
  std::uint8_t second_high;
};

// The well-formed lead bytes; every byte outside these ranges (continuation bytes, C0, C1,
// F5–FF) cannot start a sequence.
struct LeadRange {
  std::uint8_t first;
  std::uint8_t last;
  LeadRule rule;
};

constexpr LeadRange kLeadRanges[] = {
    {0x00, 0x7F, {1, 0x00, 0x00}}, {0xC2, 0xDF, {2, 0x80, 0xBF}}, {0xE0, 0xE0, {3, 0xA0, 0xBF}},
    {0xE1, 0xEC, {3, 0x80, 0xBF}}, {0xED, 0xED, {3, 0x80, 0x9F}}, {0xEE, 0xEF, {3, 0x80, 0xBF}},
    {0xF0, 0xF0, {4, 0x90, 0xBF}}, {0xF1, 0xF3, {4, 0x80, 0xBF}}, {0xF4, 0xF4, {4, 0x80, 0x8F}},
};

constexpr std::array<LeadRule, 256> make_lead_table() {
  std::array<LeadRule, 256> table{};
  for (const LeadRange& range : kLeadRanges) {
    for (unsigned byte = range.first; byte <= range.last; ++byte) {
      table[byte] = range.rule;
    }
  }
  return table;
}

constexpr std::array<LeadRule, 256> kLeadTable = make_lead_table();

// The outcome of reading one sequence: a scalar value, or the length of the maximal
// subpart that is ill-formed (`incomplete` when the input ended inside a sequence that
// could still have been completed).
struct Step {
  char32_t value;
  std::size_t length;
  bool valid;
  bool incomplete;
};

Step read_sequence(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<std::uint8_t>(bytes[pos]);
  const LeadRule rule = kLeadTable[lead];
  if (rule.length == 1) {
    return {lead, 1, true, false};
  }
  if (rule.length == 0) {
    return {kReplacementCharacter, 1, false, false};
  }
  char32_t value = lead & (0xFF >> (rule.length + 1));
  for (std::size_t i = 1; i < rule.length; ++i) {
    if (pos + i >= bytes.size()) {
      return {kReplacementCharacter, i, false, true};
    }
    const auto byte = static_cast<std::uint8_t>(bytes[pos + i]);
    const std::uint8_t low = i == 1 ? rule.second_low : 0x80;
    const std::uint8_t high = i == 1 ? rule.second_high : 0xBF;
    if (byte < low || byte > high) {
      return {kReplacementCharacter, i, false, false};
    }
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, rule.length, true, false};
}

} // namespace

std::string describe_utf8_error(const Utf8Error& error) {
  if (error.error_len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_len,
                       error.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Step step = read_sequence(bytes, pos);
    if (!step.valid) {
      return std::unexpected(
          Utf8Error{pos, step.incomplete ? std::nullopt : std::optional<std::size_t>(step.length)});
    }
    pos += step.length;
  }
  return {};
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Step step = read_sequence(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    pos += step.length;
  }
  return out;
}

std::size_t count_scalar_values(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); pos += read_sequence(utf8, pos).length) {
    ++count;
  }
  return count;
}

std::string_view take_scalar_values(std::string_view utf8, std::size_t max_count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < max_count && pos < utf8.size(); ++taken) {
    pos += read_sequence(utf8, pos).length;
  }
  return utf8.substr(0, pos);
}

DecodedScalar decode_scalar(std::string_view utf8) {
  if (utf8.empty()) {
    return {kReplacementCharacter, 0};
  }
  const Step step = read_sequence(utf8, 0);
  return {step.value, step.length};
}

void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

} // namespace quillmark::text
