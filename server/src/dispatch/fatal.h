// Ending the process when a thread it cannot do without fails to start.
#pragma once

#include <string_view>

namespace quillmark::server {

// Writes "quillmark: {what}: {detail}" to standard error and aborts: without its writer or a
// worker the server cannot shut down in order, so it does not try.
[[noreturn]] void abort_process(std::string_view what, std::string_view detail);

} // namespace quillmark::server
