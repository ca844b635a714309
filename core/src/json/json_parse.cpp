// Parsing JSON text into a value tree, refusing nesting deeper than kMaxNestingDepth.
#include <algorithm>
#include <utility>
#include <vector>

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

// Builds the value tree while counting depth, so that a hostile `[[[[…` input stops at the limit
// instead of growing a tree that recursive operations (writing, copying, comparing) could not
// walk without exhausting the stack. The library reads iteratively, and the open containers are
// kept on a stack here, so reading and building are safe at any depth.
//
// Members go straight into their object's storage in reading order. The library's own builder
// adds each one through the object's look-up, which compares the key with every member before
// it: an object of n keys cost n²/2 comparisons, minutes for the 5 MB a project file may hold.
// Repeated keys are found once the object closes.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DepthLimitedBuilder(Json& result) : result_(result) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return add(Json(value)); }
  // The reader hands over its own buffer, which it clears before the next token.
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(binary_t& value) { return add(Json(value)); }
  bool key(string_t& value) {
    members().Json::object_t::Container::emplace_back(std::move(value), Json());
    return true;
  }

  bool start_object(std::size_t /*size*/) { return enter(nlohmann::detail::value_t::object); }
  bool end_object() {
    keep_last_value_of_repeated_keys(members());
    return add(leave());
  }
  bool start_array(std::size_t /*size*/) { return enter(nlohmann::detail::value_t::array); }
  bool end_array() { return add(leave()); }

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
  bool enter(nlohmann::detail::value_t type) {
    if (open_.size() >= kMaxNestingDepth) {
      too_deep_ = true;
      return false;
    }
    open_.emplace_back(type);
    return true;
  }

  Json leave() {
    Json closed = std::move(open_.back());
    open_.pop_back();
    return closed;
  }

  Json::object_t& members() { return open_.back().get_ref<Json::object_t&>(); }

  // A finished value goes to the member whose key was read last, to the array, or, at the top,
  // is the result.
  bool add(Json value) {
    if (open_.empty()) {
      result_ = std::move(value);
    } else if (open_.back().is_object()) {
      members().back().second = std::move(value);
    } else {
      open_.back().get_ref<Json::array_t&>().push_back(std::move(value));
    }
    return true;
  }

  // Each key once, where it first appeared, holding the value it was given last: what adding the
  // members one by one through the object's look-up gave. The member indices sorted by key put
  // repeats side by side: n log n comparisons whatever the keys, and no hash that crafted keys
  // could make collide.
  void keep_last_value_of_repeated_keys(Json::object_t& object) {
    // Indexed as the vector it is: the object's own operator[] looks keys up.
    Json::object_t::Container& members = object;
    if (members.size() < 2) {
      return;
    }
    by_key_.resize(members.size());
    for (std::size_t i = 0; i < by_key_.size(); ++i) {
      by_key_[i] = i;
    }
    std::stable_sort(by_key_.begin(), by_key_.end(), [&](std::size_t left, std::size_t right) {
      return members[left].first < members[right].first;
    });
    dropped_.assign(members.size(), false);
    bool repeated = false;
    for (std::size_t run = 0; run < by_key_.size();) {
      std::size_t next = run + 1;
      while (next < by_key_.size() && members[by_key_[next]].first == members[by_key_[run]].first) {
        dropped_[by_key_[next]] = true;
        ++next;
      }
      if (next - run > 1) {
        members[by_key_[run]].second = std::move(members[by_key_[next - 1]].second);
        repeated = true;
      }
      run = next;
    }
    if (!repeated) {
      return;
    }
    // Keys are constant inside the object, so the kept members are taken into a new one.
    Json::object_t kept;
    kept.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!dropped_[i]) {
        kept.Json::object_t::Container::emplace_back(members[i].first,
                                                     std::move(members[i].second));
      }
    }
    object = std::move(kept);
  }

  Json& result_;
  // Containers being read, innermost last.
  std::vector<Json> open_;
  // Scratch space of keep_last_value_of_repeated_keys, kept between objects.
  std::vector<std::size_t> by_key_;
  std::vector<bool> dropped_;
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
