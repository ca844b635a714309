// A reader that keeps what it read ahead, so bytes past one frame stay for the next.
#include "protocol/buffered_reader.h"

#include <algorithm>
#include <stdexcept>

namespace quillmark::protocol {

BufferedReader::BufferedReader(std::unique_ptr<InputStream> input)
    : input_(std::move(input)), buffer_(std::make_unique<std::array<char, kBufferSize>>()) {}

std::expected<std::string_view, StreamError> BufferedReader::fill() {
  if (begin_ == end_) {
    auto count = input_->read_some(*buffer_);
    if (!count) {
      return std::unexpected(count.error());
    }
    begin_ = 0;
    end_ = *count;
  }
  return std::string_view(buffer_->data() + begin_, end_ - begin_);
}

void BufferedReader::consume(std::size_t count) {
  if (count > end_ - begin_) {
    throw std::logic_error("consumed more bytes than the reader holds");
  }
  begin_ += count;
}

} // namespace quillmark::protocol
