// Ending the process when a thread it cannot do without fails to start.
#include "dispatch/fatal.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace quillmark::server {

void abort_process(std::string_view what, std::string_view detail) {
  const std::string line = fmt::format("quillmark: {}: {}\n", what, detail);
  std::fputs(line.c_str(), stderr);
  std::abort();
}

} // namespace quillmark::server
