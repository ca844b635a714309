// Writing one outgoing message as a Content-Length frame.
#pragma once

#include <expected>
#include <string_view>

#include "protocol/byte_streams.h"

namespace quillmark::protocol {

// Writes the header, the body and flushes, so the message is on the wire at once.
std::expected<void, StreamError> write_frame(OutputStream& output, std::string_view body);

} // namespace quillmark::protocol
