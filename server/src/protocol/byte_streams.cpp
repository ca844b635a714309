// Descriptor-backed input and output streams with retries on interrupted system calls.
#include "protocol/byte_streams.h"

#include <cerrno>

#include <unistd.h>

#include "platform/io_error.h"

namespace quillmark::protocol {

// Returns whatever a single read call yields, which may be fewer bytes than the span holds; a
// count of zero passes through unchanged as end of input, and only EINTR leads to another attempt.
std::expected<std::size_t, StreamError> FdInputStream::read_some(std::span<char> buffer) {
  while (true) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      return std::unexpected(StreamError{platform::os_error_text(errno)});
    }
  }
}

// A write may accept only part of the bytes, so the loop drops the written prefix and writes the
// remainder until nothing is left; an interrupted call is retried with the same remainder, and an
// empty view writes nothing and succeeds.
std::expected<void, StreamError> FdOutputStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(StreamError{platform::os_error_text(errno)});
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

} // namespace quillmark::protocol
