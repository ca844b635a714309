// Writing whole buffers to file descriptors.
#pragma once

#include <string_view>

namespace quillmark::platform {

// Writes every byte, retrying short writes and interruptions; false on any other failure.
bool write_all(int fd, std::string_view bytes);

// fsync, retried when a signal interrupts it.
bool fsync_retrying(int fd);

} // namespace quillmark::platform
