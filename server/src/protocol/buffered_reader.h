// A reader that keeps what it read ahead, so bytes past one frame stay for the next.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

#include "protocol/byte_streams.h"

namespace quillmark::protocol {

class BufferedReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedReader(std::unique_ptr<InputStream> input);

  // The bytes held, reading more only when none are held; empty at end of input.
  std::expected<std::string_view, StreamError> fill();
  // Marks the first `count` held bytes as read.
  void consume(std::size_t count);

 private:
  std::unique_ptr<InputStream> input_;
  std::unique_ptr<std::array<char, kBufferSize>> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

} // namespace quillmark::protocol
