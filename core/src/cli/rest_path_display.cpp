// How REST paths appear in failure texts and the CLI command log: record ids masked.
#include "cli/rest_path_display.h"

#include <cstddef>

#include <fmt/format.h>

namespace quillmark::cli {
namespace {

bool is_path_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_path_alphanumeric(char c) {
  return is_path_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Calls `piece` for each part of `text` between separators, empty parts included.
template <class Piece>
void for_each_piece(std::string_view text, char separator, Piece piece) {
  // Each part goes to `piece` with a flag that is true only for the last one, so "a//b" split on
  // '/' gives "a", "" and "b" (last), and an empty text still gives one empty last part.
  while (true) {
    const std::size_t end = text.find(separator);
    piece(text.substr(0, end), end == std::string_view::npos);
    if (end == std::string_view::npos) {
      return;
    }
    text.remove_prefix(end + 1);
  }
}

// Only a parameter whose key is exactly "ids" is masked; "IDS=..." or a bare "ids" with no '=' is
// kept as it stands.
std::string display_query_parameter(std::string_view parameter) {
  const std::size_t equals = parameter.find('=');
  if (equals == std::string_view::npos || parameter.substr(0, equals) != "ids") {
    return std::string{parameter};
  }
  std::size_t count = 0;
  // Empty values are not counted, so "ids=a,,b" becomes "ids=<2 ids>" and "ids=" becomes "ids=<0
  // ids>".
  for_each_piece(parameter.substr(equals + 1), ',', [&](std::string_view value, bool) {
    if (!value.empty()) {
      ++count;
    }
  });
  return fmt::format("ids=<{} ids>", count);
}

} // namespace

bool looks_like_record_id(std::string_view segment) {
  if (segment.size() != 15 && segment.size() != 18) {
    return false;
  }
  bool has_digit = false;
  for (const char c : segment) {
    if (!is_path_alphanumeric(c)) {
      return false;
    }
    has_digit = has_digit || is_path_digit(c);
  }
  return has_digit;
}

std::string display_rest_path(std::string_view path) {
  const std::size_t question = path.find('?');
  std::string out;
  // Segments are split on '/' before the first '?', and separators are put back only between them,
  // so "/sobjects/Account/" keeps its leading and trailing slash.
  for_each_piece(path.substr(0, question), '/', [&](std::string_view segment, bool last) {
    out += looks_like_record_id(segment) ? std::string_view{"<id>"} : segment;
    if (!last) {
      out.push_back('/');
    }
  });
  if (question == std::string_view::npos) {
    return out;
  }
  out.push_back('?');
  // The query after the first '?' is split on '&' and rebuilt the same way; "?" followed by
  // nothing stays "?".
  for_each_piece(path.substr(question + 1), '&', [&](std::string_view parameter, bool last) {
    out += display_query_parameter(parameter);
    if (!last) {
      out.push_back('&');
    }
  });
  return out;
}

} // namespace quillmark::cli
