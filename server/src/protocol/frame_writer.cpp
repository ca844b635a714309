// Writing one outgoing message as a Content-Length frame.
#include "protocol/frame_writer.h"

#include <fmt/format.h>

namespace quillmark::protocol {

std::expected<void, StreamError> write_frame(OutputStream& output, std::string_view body) {
  const std::string header = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  if (auto written = output.write_all(header); !written) {
    return written;
  }
  if (auto written = output.write_all(body); !written) {
    return written;
  }
  return output.flush();
}

} // namespace quillmark::protocol
