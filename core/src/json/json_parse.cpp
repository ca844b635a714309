// Parsing JSON text into a value tree, refusing nesting deeper than kMaxNestingDepth.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace quillmark::json {
namespace {

// Line and column after `consumed` bytes, counted the way the reader counts them.
struct Position {
  std::size_t line;
  std::size_t column;
};

Position position_after(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  Position position{1, consumed - std::min(consumed, text.size())};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column += read.size() - line_start;
  return position;
}

// Where the first container deeper than the limit opens: the byte count up to and
// including its bracket. Only called after the parser accepted everything before it, so
// counting brackets outside strings finds the same one.
std::size_t too_deep_offset(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNestingDepth) {
        return i + 1;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

// The reader's messages start with an internal tag such as "[json.exception.parse_error.101] ".
std::string without_exception_tag(std::string_view message) {
  if (message.starts_with('[')) {
    if (const auto end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return std::string(message);
}

// Builds the value tree through the library's own builder while counting depth, so that a
// hostile `[[[[…` input stops at the limit instead of growing a tree that recursive
// operations (writing, copying, comparing) could not walk without exhausting the stack.
// The library reads iteratively, so the read itself is safe at any depth. Its builder
// lives in a detail namespace: recheck this class when upgrading the library.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DepthLimitedBuilder(Json& result) : builder_(result, false) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(string_t& value) { return builder_.string(value); }
  bool binary(binary_t& value) { return builder_.binary(value); }
  bool key(string_t& value) { return builder_.key(value); }

  bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    error_position_ = position;
    error_message_ = without_exception_tag(error.what());
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_position() const { return error_position_; }
  const std::string& error_message() const { return error_message_; }

 private:
  bool enter() {
    if (++depth_ > kMaxNestingDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
  std::string error_message_;
};

} // namespace

std::expected<Json, JsonParseError> parse_json_located(std::string_view text) {
  Json result;
  DepthLimitedBuilder builder(result);
  if (Json::sax_parse(text.begin(), text.end(), &builder)) {
    // The reader takes a NUL byte for the end of the input, so `{}\0junk` would pass as `{}`.
    // A NUL byte is never valid JSON: raw inside a string or before the value ends the reader
    // fails already, so one that is left can only follow a complete value.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
      const Position at = position_after(text, nul + 1);
      return std::unexpected(JsonParseError{
          fmt::format("parse error at line {}, column {}: unexpected NUL byte; expected end of "
                      "input",
                      at.line, at.column),
          at.line, at.column});
    }
    return result;
  }
  if (builder.too_deep()) {
    const Position at = position_after(text, too_deep_offset(text));
    return std::unexpected(JsonParseError{
        fmt::format("parse error at line {}, column {}: nesting deeper than {} levels", at.line,
                    at.column, kMaxNestingDepth),
        at.line, at.column});
  }
  const Position at = position_after(text, builder.error_position());
  std::string description = builder.error_message();
  // Syntax errors name their position already; a number out of range does not.
  if (!description.starts_with("parse error at line ")) {
    description =
        fmt::format("parse error at line {}, column {}: {}", at.line, at.column, description);
  }
  return std::unexpected(JsonParseError{std::move(description), at.line, at.column});
}

std::expected<Json, std::string> parse_json(std::string_view text) {
  auto parsed = parse_json_located(text);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error().description));
  }
  return std::move(*parsed);
}

} // namespace quillmark::json
