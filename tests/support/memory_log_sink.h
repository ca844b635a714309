// A session-log sink that keeps every line in memory, for tests that read what was logged.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/log_sink.h"

namespace quillmark::test_support {

class MemoryLogSink final : public logging::LogSink {
 public:
  void write_log_line(std::string_view line) override {
    const std::lock_guard lock{mutex_};
    text_ += std::string{line} + "\n";
  }
  std::filesystem::path log_sink_path() const override { return "/dev/null"; }
  // Every line written so far, each ended by a line feed.
  std::string text() const {
    const std::lock_guard lock{mutex_};
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

} // namespace quillmark::test_support
