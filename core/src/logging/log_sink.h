// Where finished session log lines go.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillmark::logging {

// Called from any thread; a line must never interleave with another. Never fails: a sink that
// cannot write stops writing.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One line of text without its newline.
  virtual void write_log_line(std::string_view line) = 0;
  virtual std::filesystem::path log_sink_path() const = 0;
};

} // namespace quillmark::logging
