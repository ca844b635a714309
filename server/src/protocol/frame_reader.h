// Reading one Content-Length frame from the client's input, and the texts of its failures.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "protocol/buffered_reader.h"

namespace quillmark::protocol {

inline constexpr std::size_t kMaxHeaderLineBytes = 8192;
inline constexpr std::uint64_t kMaxBodyBytes = 67'108'864;

namespace frame_error {
struct HeaderLineTooLong {
  std::uint64_t length; // terminator included
};
struct InvalidContentLength {
  std::string value;
};
struct MissingContentLength {};
struct TruncatedPayload {};
struct InputError {
  std::string text;
};
} // namespace frame_error

using FrameError = std::variant<frame_error::HeaderLineTooLong, frame_error::InvalidContentLength,
                                frame_error::MissingContentLength, frame_error::TruncatedPayload,
                                frame_error::InputError>;

std::string format_frame_error(const FrameError& error);

// The body of the next frame, std::nullopt at a clean end of input (before any line of a
// frame), or why no frame could be read. Nothing past the body is consumed.
std::expected<std::optional<std::string>, FrameError> read_frame(BufferedReader& reader);

} // namespace quillmark::protocol
