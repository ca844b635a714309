// Reading the reply that `sf api request rest --include` prints, the check of a streamed body
// against it, and the CLI's error line.
#include "cli/rest_output.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/rest_json_text.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

// What the CLI prints in place of bytes that are not UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_reply_digit(char c) {
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The next line of `rest` (without its line feed), which is advanced past it.
std::string_view take_reply_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

struct StatusLine {
  std::string_view version;
  std::int64_t status = 0;
};

// "HTTP/<version> <three digits>", a reason phrase after a blank tolerated.
std::optional<StatusLine> read_status_line(std::string_view line) {
  constexpr std::string_view kHttp = "HTTP/";
  if (!line.starts_with(kHttp)) {
    return std::nullopt;
  }
  line.remove_prefix(kHttp.size());
  std::size_t version = 0;
  while (version < line.size() && (is_reply_digit(line[version]) || line[version] == '.')) {
    ++version;
  }
  if (version == 0 || version >= line.size() || line[version] != ' ') {
    return std::nullopt;
  }
  const std::string_view code = line.substr(version + 1);
  if (code.size() < 3 || !is_reply_digit(code[0]) || !is_reply_digit(code[1]) ||
      !is_reply_digit(code[2]) || (code.size() > 3 && code[3] != ' ')) {
    return std::nullopt;
  }
  return StatusLine{line.substr(0, version),
                    (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0')};
}

bool is_header_name_character(char c) {
  const char lower = ascii_lower(c);
  return is_reply_digit(c) || c == '-' || (lower >= 'a' && lower <= 'z');
}

// One printed header line; `end` is the offset just past its line feed.
struct PrintedHeader {
  std::string_view name;
  std::string_view value;
  std::size_t end = 0;
};

// A name of letters, digits and "-", a colon and a blank.
std::optional<PrintedHeader> read_header_line(std::string_view line) {
  std::size_t name = 0;
  while (name < line.size() && is_header_name_character(line[name])) {
    ++name;
  }
  if (name == 0 || !line.substr(name).starts_with(": ")) {
    return std::nullopt;
  }
  return PrintedHeader{line.substr(0, name), line.substr(name + 2)};
}

// Every line at the start of `text` that is shaped like a header and ends in a line feed. The
// body's own first lines may be among them.
std::vector<PrintedHeader> leading_header_lines(std::string_view text) {
  std::vector<PrintedHeader> headers;
  std::size_t at = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       end = text.find('\n', at)) {
    auto header = read_header_line(text.substr(at, end - at));
    if (!header) {
      break;
    }
    header->end = end + 1;
    headers.push_back(*header);
    at = end + 1;
  }
  return headers;
}

const PrintedHeader* first_header(const std::vector<PrintedHeader>& headers,
                                  std::string_view name) {
  for (const PrintedHeader& header : headers) {
    if (equals_ignoring_ascii_case(header.name, name)) {
      return &header;
    }
  }
  return nullptr;
}

bool is_json_media_type(std::string_view content_type) {
  std::string media{text::trim_white_space(content_type.substr(0, content_type.find(';')))};
  for (char& c : media) {
    c = ascii_lower(c);
  }
  return media == "application/json" || media.ends_with("+json");
}

std::optional<std::size_t> read_content_length(std::string_view value) {
  if (value.empty() || value.size() > 18) {
    return std::nullopt;
  }
  std::size_t length = 0;
  for (const char c : value) {
    if (!is_reply_digit(c)) {
      return std::nullopt;
    }
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

// Whether a comma-separated header value lists `token`.
bool lists_token(std::string_view value, std::string_view token) {
  while (true) {
    const std::size_t comma = value.find(',');
    if (equals_ignoring_ascii_case(text::trim_white_space(value.substr(0, comma)), token)) {
      return true;
    }
    if (comma == std::string_view::npos) {
      return false;
    }
    value.remove_prefix(comma + 1);
  }
}

// A header that keeps the content-length from counting the printed body: the length does not
// count with a transfer-encoding, and counts the encoded bytes with a content-encoding (the CLI
// prints the decoded body).
bool voids_content_length(const PrintedHeader& header) {
  return equals_ignoring_ascii_case(header.name, "transfer-encoding") ||
         equals_ignoring_ascii_case(header.name, "content-encoding");
}

// The CLI prints a body that does not parse as JSON as it stands and a line feed, a body that
// does parse re-indented, and nothing where the headers end: a model text whose first line is
// "note: laptop rules" reads like one more header. The printed body is the exact body only when
// - the reply is HTTP/1.1 and no header-shaped line, wherever it stands, voids the
//   content-length or lets the reply end where the connection closes (such a reply needs no
//   length, so a length-shaped line may be the body's first; so may it in an HTTP/2 reply): a
//   line after the body's start may be a header all the same, with a body shorter than the
//   length counts,
// - that length puts the body's start at the end of a header line that follows the length
//   header and the type header, when there is one,
// - no line start in the header block begins a text the CLI reads as JSON (which it would have
//   re-indented; it reads JSON at any depth and with lone surrogates, where the project's
//   parser stops),
// - and no byte was replaced in decoding.
std::optional<std::string_view> exact_printed_body(std::string_view printed,
                                                   std::string_view http_version,
                                                   const PrintedHeader* type_header) {
  if (http_version != "1.1" || !printed.ends_with('\n')) {
    return std::nullopt;
  }
  printed.remove_suffix(1);
  const std::vector<PrintedHeader> headers = leading_header_lines(printed);
  const PrintedHeader* length_header = first_header(headers, "content-length");
  const std::optional<std::size_t> length =
      length_header ? read_content_length(length_header->value) : std::nullopt;
  if (!length || *length > printed.size()) {
    return std::nullopt;
  }
  const std::size_t start = printed.size() - *length;
  if (start < length_header->end || (type_header != nullptr && start < type_header->end)) {
    return std::nullopt;
  }
  bool start_ends_a_header = false;
  for (const PrintedHeader& header : headers) {
    if (voids_content_length(header) || (equals_ignoring_ascii_case(header.name, "connection") &&
                                         lists_token(header.value, "close"))) {
      return std::nullopt;
    }
    start_ends_a_header = start_ends_a_header || header.end == start;
  }
  if (!start_ends_a_header || is_cli_json_text(printed)) {
    return std::nullopt;
  }
  for (const PrintedHeader& header : headers) {
    if (is_cli_json_text(printed.substr(header.end))) {
      return std::nullopt;
    }
  }
  const std::string_view body = printed.substr(start);
  if (body.find(kReplacementCharacter) != std::string_view::npos || !text::validate_utf8(body)) {
    return std::nullopt;
  }
  return body;
}

// Everything after the leading header-shaped lines, without the CLI's closing line feed.
std::string_view body_after_header_lines(std::string_view rest) {
  while (!rest.empty()) {
    std::string_view after = rest;
    if (!read_header_line(take_reply_line(after))) {
      break;
    }
    rest = after;
  }
  if (rest.ends_with('\n')) {
    rest.remove_suffix(1);
  }
  return rest;
}

json::Json read_json_body(std::string_view body) {
  if (body.empty()) {
    return nullptr;
  }
  if (auto parsed = json::parse_json(body)) {
    return std::move(*parsed);
  }
  return json::Json(std::string{body});
}

} // namespace

std::optional<RestAnswer> read_rest_output(std::string_view output) {
  std::string_view rest = output;
  const std::optional<StatusLine> status_line = read_status_line(take_reply_line(rest));
  if (!status_line) {
    return std::nullopt;
  }
  const std::int64_t status = status_line->status;
  const std::vector<PrintedHeader> headers = leading_header_lines(rest);
  const PrintedHeader* type = first_header(headers, "content-type");
  const std::string_view printed_body = body_after_header_lines(rest);
  if (type != nullptr && is_json_media_type(type->value)) {
    // The CLI re-indents a JSON body, so its value is all the output gives, and all a JSON reply
    // needs; a body the project's parser refuses may still be JSON the CLI re-indented.
    if (printed_body.empty()) {
      return RestAnswer{status, nullptr, false, true};
    }
    if (auto parsed = json::parse_json(printed_body)) {
      return RestAnswer{status, std::move(*parsed), false, true};
    }
    return RestAnswer{status, json::Json(std::string{printed_body}), true, true};
  }
  const bool untyped = type == nullptr;
  const auto body = [&](std::string_view text) {
    return untyped ? read_json_body(text) : json::Json(std::string{text});
  };
  if (const std::optional<std::string_view> exact =
          exact_printed_body(rest, status_line->version, type)) {
    return RestAnswer{status, body(*exact), false, untyped};
  }
  return RestAnswer{status, body(printed_body), true, untyped};
}

std::optional<json::Json> reply_body_from_file(std::string_view output, const RestAnswer& answer,
                                               std::string_view file_bytes) {
  std::string_view printed = output;
  if (!read_status_line(take_reply_line(printed)) || !printed.ends_with('\n')) {
    return std::nullopt;
  }
  printed.remove_suffix(1);
  const std::vector<PrintedHeader> headers = leading_header_lines(printed);
  // The printed reply with its headers ending at `start`: where they give a length that counts
  // the body, the file must have that length.
  const auto headers_end_at = [&](std::size_t start) {
    if (start != 0 && std::ranges::none_of(headers, [&](const PrintedHeader& header) {
          return header.end == start;
        })) {
      return false;
    }
    const PrintedHeader* length_header = nullptr;
    for (const PrintedHeader& header : headers) {
      if (header.end > start) {
        break;
      }
      if (voids_content_length(header)) {
        return true;
      }
      if (length_header == nullptr && equals_ignoring_ascii_case(header.name, "content-length")) {
        length_header = &header;
      }
    }
    return length_header == nullptr ||
           read_content_length(length_header->value) == std::optional{file_bytes.size()};
  };
  // A body the CLI did not read as JSON is printed as it stands.
  const bool printed_as_is =
      printed.ends_with(file_bytes) && headers_end_at(printed.size() - file_bytes.size());
  // One it read as JSON is printed re-indented after every header-shaped line.
  const std::size_t json_start = headers.empty() ? 0 : headers.back().end;
  const bool printed_reindented = !printed_as_is &&
                                  may_be_reindented_from(file_bytes, printed.substr(json_start)) &&
                                  headers_end_at(json_start);
  if (!printed_as_is && !printed_reindented) {
    return std::nullopt;
  }
  return answer.body_is_json ? read_json_body(file_bytes) : json::Json(std::string{file_bytes});
}

std::optional<std::string> rest_cli_error_line(std::string_view stderr_text) {
  std::optional<std::string> found;
  while (!stderr_text.empty()) {
    const std::string_view line = take_reply_line(stderr_text);
    const std::string_view trimmed = text::trim_white_space(line);
    if (!found) {
      if (trimmed.starts_with("Error (")) {
        found = std::string{trimmed};
      }
      continue;
    }
    if (trimmed.empty() || !(line.starts_with(' ') || line.starts_with('\t'))) {
      break;
    }
    *found += " ";
    *found += trimmed;
  }
  return found;
}

} // namespace quillmark::cli
