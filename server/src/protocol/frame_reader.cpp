// Reading one Content-Length frame from the client's input, and the texts of its failures.
#include "protocol/frame_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::protocol {
namespace {

constexpr std::string_view kContentLength = "Content-Length";

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for clang 16, which does not deduce aggregate template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::unexpected<FrameError> fail(FrameError error) {
  return std::unexpected(std::move(error));
}

// One header line without its terminator; std::nullopt when the input ended before any byte.
// A line over the limit is counted to its end but not kept, so a client that never sends a
// line feed cannot make the server hold an unbounded line in memory.
std::expected<std::optional<std::string>, FrameError> read_header_line(BufferedReader& reader) {
  std::string kept;
  std::uint64_t length = 0;
  while (true) {
    auto held = reader.fill();
    if (!held) {
      return fail(frame_error::InputError{held.error().text});
    }
    if (held->empty()) {
      break;
    }
    const std::size_t newline = held->find('\n');
    const std::size_t take = newline == std::string_view::npos ? held->size() : newline + 1;
    if (length + take <= kMaxHeaderLineBytes) {
      kept.append(held->substr(0, take));
    }
    length += take;
    reader.consume(take);
    if (newline != std::string_view::npos) {
      break;
    }
  }
  if (length == 0) {
    return std::nullopt;
  }
  if (length > kMaxHeaderLineBytes) {
    return fail(frame_error::HeaderLineTooLong{length});
  }
  if (auto valid = text::validate_utf8(kept); !valid) {
    return fail(frame_error::InputError{"stream did not contain valid UTF-8"});
  }
  while (!kept.empty() && (kept.back() == '\r' || kept.back() == '\n')) {
    kept.pop_back();
  }
  return kept;
}

bool is_content_length_name(std::string_view name) {
  return std::ranges::equal(name, kContentLength, [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

// One optional plus sign and at least one ASCII digit, within 64 unsigned bits.
std::optional<std::uint64_t> parse_length_value(std::string_view value) {
  if (value.starts_with('+')) {
    value.remove_prefix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    number = number * 10 + digit;
  }
  return number;
}

std::expected<std::string, FrameError> read_body(BufferedReader& reader, std::uint64_t length) {
  std::string body;
  body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1U << 20)));
  while (body.size() < length) {
    auto held = reader.fill();
    if (!held) {
      return fail(frame_error::InputError{held.error().text});
    }
    if (held->empty()) {
      return fail(frame_error::TruncatedPayload{});
    }
    const std::size_t take = std::min<std::size_t>(held->size(), length - body.size());
    body.append(held->substr(0, take));
    reader.consume(take);
  }
  return body;
}

} // namespace

std::string format_frame_error(const FrameError& error) {
  return std::visit(Overloaded{
                        [](const frame_error::HeaderLineTooLong& e) {
                          return fmt::format("header line of {} bytes exceeded the {}-byte limit",
                                             e.length, kMaxHeaderLineBytes);
                        },
                        [](const frame_error::InvalidContentLength& e) {
                          return fmt::format("invalid Content-Length value: {}", e.value);
                        },
                        [](const frame_error::MissingContentLength&) {
                          return std::string("frame header did not contain Content-Length");
                        },
                        [](const frame_error::TruncatedPayload&) {
                          return std::string("stream ended before the framed payload completed");
                        },
                        [](const frame_error::InputError& e) { return e.text; },
                    },
                    error);
}

std::expected<std::optional<std::string>, FrameError> read_frame(BufferedReader& reader) {
  std::optional<std::uint64_t> content_length;
  bool header_seen = false;
  while (true) {
    auto line = read_header_line(reader);
    if (!line) {
      return fail(std::move(line.error()));
    }
    if (!line->has_value()) {
      if (header_seen) {
        return fail(frame_error::TruncatedPayload{});
      }
      return std::nullopt;
    }
    const std::string_view text = **line;
    if (text.empty()) {
      if (!content_length) {
        return fail(frame_error::MissingContentLength{});
      }
      // The check comes before any body byte is read: a client announcing a huge body must
      // not make the server allocate or wait for it.
      if (*content_length > kMaxBodyBytes) {
        return fail(frame_error::InvalidContentLength{std::to_string(*content_length)});
      }
      auto body = read_body(reader, *content_length);
      if (!body) {
        return fail(std::move(body.error()));
      }
      return std::optional<std::string>(std::move(*body));
    }
    header_seen = true;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos ||
        !is_content_length_name(text::trim_white_space(text.substr(0, colon)))) {
      continue;
    }
    const std::string_view value = text::trim_white_space(text.substr(colon + 1));
    const auto parsed = parse_length_value(value);
    if (!parsed) {
      return fail(frame_error::InvalidContentLength{std::string(value)});
    }
    content_length = parsed;
  }
}

} // namespace quillmark::protocol
