// JSON bodies as the CLI sees them: a recogniser without a depth limit, and the comparison of a
// reply body with what the CLI printed for it.
#include "cli/rest_json_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "text/utf8.h"

namespace quillmark::cli {
namespace {

bool is_json_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The escapes of one letter after \ and the UTF-16 code unit each stands for.
struct LetterEscape {
  char letter;
  std::uint16_t unit;
};
constexpr LetterEscape kLetterEscapes[] = {{'"', 0x22}, {'\\', 0x5C}, {'/', 0x2F}, {'b', 0x08},
                                           {'f', 0x0C}, {'n', 0x0A},  {'r', 0x0D}, {'t', 0x09}};

// A hex digit of either case.
std::uint16_t hex_value(char c) {
  if (is_digit(c)) {
    return static_cast<std::uint16_t>(c - '0');
  }
  return static_cast<std::uint16_t>((c | 0x20) - 'a' + 10);
}

// Reads JSON tokens without building values; the containers still open are a stack of bytes,
// so depth costs memory, never the call stack.
class JsonRecogniser {
 public:
  explicit JsonRecogniser(std::string_view text) : text_{text} {}

  bool accepts() {
    enum class Next { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose };
    std::vector<char> open;
    Next next = Next::Value;
    while (true) {
      skip_white_space();
      if (next == Next::CommaOrClose && open.empty()) {
        return at_ == text_.size();
      }
      if (at_ == text_.size()) {
        return false;
      }
      const char c = text_[at_];
      switch (next) {
      case Next::Value:
      case Next::ValueOrClose:
        if (next == Next::ValueOrClose && c == ']') {
          ++at_;
          open.pop_back();
          next = Next::CommaOrClose;
        } else if (c == '[' || c == '{') {
          ++at_;
          open.push_back(c);
          next = c == '[' ? Next::ValueOrClose : Next::KeyOrClose;
        } else if (read_scalar()) {
          next = Next::CommaOrClose;
        } else {
          return false;
        }
        break;
      case Next::Key:
      case Next::KeyOrClose:
        if (next == Next::KeyOrClose && c == '}') {
          ++at_;
          open.pop_back();
          next = Next::CommaOrClose;
        } else if (c == '"' && read_string()) {
          next = Next::Colon;
        } else {
          return false;
        }
        break;
      case Next::Colon:
        if (c != ':') {
          return false;
        }
        ++at_;
        next = Next::Value;
        break;
      case Next::CommaOrClose:
        if (c == ',') {
          ++at_;
          next = open.back() == '[' ? Next::Value : Next::Key;
        } else if (c == (open.back() == '[' ? ']' : '}')) {
          ++at_;
          open.pop_back();
        } else {
          return false;
        }
        break;
      }
    }
  }

 private:
  void skip_white_space() {
    while (at_ < text_.size() && is_json_white_space(text_[at_])) {
      ++at_;
    }
  }

  bool read_scalar() {
    const char c = text_[at_];
    if (c == '"') {
      return read_string();
    }
    if (c == '-' || is_digit(c)) {
      return read_number();
    }
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(at_).starts_with(literal)) {
        at_ += literal.size();
        return true;
      }
    }
    return false;
  }

  // Any byte from U+0020 up stands for itself; a lone surrogate escape is a string still.
  bool read_string() {
    ++at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') {
        return true;
      }
      if (c < 0x20) {
        return false;
      }
      if (c != '\\') {
        continue;
      }
      if (at_ == text_.size()) {
        return false;
      }
      const char escape = text_[at_++];
      if (escape == 'u') {
        for (int i = 0; i < 4; ++i, ++at_) {
          if (at_ == text_.size() || !is_hex_digit(text_[at_])) {
            return false;
          }
        }
      } else if (std::ranges::find(kLetterEscapes, escape, &LetterEscape::letter) ==
                 std::ranges::end(kLetterEscapes)) {
        return false;
      }
    }
    return false;
  }

  std::size_t digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) {
      ++at_;
    }
    return at_ - start;
  }

  bool read_number() {
    if (text_[at_] == '-') {
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) {
        return false;
      }
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
        ++at_;
      }
      if (digits() == 0) {
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A JSON text as the CLI's reader holds it, one unit at a time: outside strings the bytes of
// the tokens, the white space between them left out; inside a string the UTF-16 code units it
// holds, white space included. An escape gives the unit it stands for, so "\u0041" reads as "A"
// and "\uD800" as "\ud800", which is how the CLI prints it back.
class CliJsonUnits {
 public:
  // `text` is one the recogniser accepts.
  explicit CliJsonUnits(std::string_view text) : text_{text} {}

  // None at the end. A unit inside a string is kept apart from every byte outside one.
  std::optional<std::uint32_t> next() {
    if (low_surrogate_) {
      return kInString | *std::exchange(low_surrogate_, std::nullopt);
    }
    if (!in_string_) {
      while (at_ < text_.size() && is_json_white_space(text_[at_])) {
        ++at_;
      }
      if (at_ == text_.size()) {
        return std::nullopt;
      }
      const char c = text_[at_++];
      in_string_ = c == '"';
      return static_cast<unsigned char>(c);
    }
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      in_string_ = false;
      return static_cast<unsigned char>(c);
    }
    if (c == '\\') {
      return kInString | escaped_unit();
    }
    // The CLI decodes the body's bytes as UTF-8, each ill-formed part as one U+FFFD.
    const text::DecodedScalar scalar = text::decode_scalar(text_.substr(at_));
    at_ += scalar.length;
    if (scalar.value <= 0xFFFF) {
      return kInString | scalar.value;
    }
    const char32_t above = scalar.value - 0x10000;
    low_surrogate_ = static_cast<std::uint16_t>(0xDC00 + (above & 0x3FF));
    return kInString | (0xD800 + (above >> 10));
  }

 private:
  static constexpr std::uint32_t kInString = 0x10000;

  std::uint16_t escaped_unit() {
    const char letter = text_[at_ + 1];
    at_ += 2;
    if (letter == 'u') {
      std::uint16_t unit = 0;
      for (const char digit : text_.substr(at_, 4)) {
        unit = static_cast<std::uint16_t>(unit * 16 + hex_value(digit));
      }
      at_ += 4;
      return unit;
    }
    // The recogniser lets no other letter through.
    return std::ranges::find(kLetterEscapes, letter, &LetterEscape::letter)->unit;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool in_string_ = false;
  std::optional<std::uint16_t> low_surrogate_;
};

bool same_tokens(std::string_view a, std::string_view b) {
  CliJsonUnits left{a};
  CliJsonUnits right{b};
  while (true) {
    const std::optional<std::uint32_t> x = left.next();
    if (x != right.next()) {
      return false;
    }
    if (!x) {
      return true;
    }
  }
}

using Member = std::pair<const std::string*, const json::Json*>;

std::vector<Member> members_by_key(const json::Json& object) {
  std::vector<Member> members;
  members.reserve(object.size());
  for (const auto& [key, value] : object.items()) {
    members.emplace_back(&key, &value);
  }
  std::ranges::sort(members, [](const Member& x, const Member& y) { return *x.first < *y.first; });
  return members;
}

// Equal as the CLI holds values: every number a double, and an object's members keyed (it
// prints keys that look like array indexes first).
bool same_value(const json::Json& a, const json::Json& b) {
  if (a.is_number() && b.is_number()) {
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) {
    return false;
  }
  if (a.is_array()) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_value);
  }
  if (a.is_object()) {
    if (a.size() != b.size()) {
      return false;
    }
    const std::vector<Member> left = members_by_key(a);
    const std::vector<Member> right = members_by_key(b);
    return std::ranges::equal(left, right, [](const Member& x, const Member& y) {
      return *x.first == *y.first && same_value(*x.second, *y.second);
    });
  }
  return a == b;
}

} // namespace

bool is_cli_json_text(std::string_view text) {
  return JsonRecogniser{text}.accepts();
}

bool may_be_reindented_from(std::string_view original, std::string_view printed) {
  if (!is_cli_json_text(original) || !is_cli_json_text(printed)) {
    return false;
  }
  if (same_tokens(original, printed)) {
    return true;
  }
  const auto original_value = json::parse_json(original);
  const auto printed_value = json::parse_json(printed);
  return original_value && printed_value && same_value(*original_value, *printed_value);
}

} // namespace quillmark::cli
