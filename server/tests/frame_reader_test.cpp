// Frames at exactly the reader's limits are legal: the longest header line and the largest
// body are read, not refused (the sizes one past them are refused in the process tests).
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "protocol/frame_reader.h"

namespace quillmark::protocol {
namespace {

// Hands out the bytes of one string, at most a buffer at a time, then the end of input.
class StringInput final : public InputStream {
 public:
  explicit StringInput(std::string bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, StreamError> read_some(std::span<char> buffer) override {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - offset_);
    std::copy_n(bytes_.data() + offset_, count, buffer.data());
    offset_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

std::expected<std::optional<std::string>, FrameError> read_one(std::string input) {
  BufferedReader reader(std::make_unique<StringInput>(std::move(input)));
  return read_frame(reader);
}

TEST(FrameReader, AHeaderLineOfExactlyTheLimitIsAccepted) {
  const std::string prefix = "X-Padding: ";
  const std::string line =
      prefix + std::string(kMaxHeaderLineBytes - prefix.size() - 2, 'p') + "\r\n";
  ASSERT_EQ(line.size(), 8192u);
  const auto frame = read_one(line + "Content-Length: 2\r\n\r\n{}");
  ASSERT_TRUE(frame) << format_frame_error(frame.error());
  EXPECT_EQ(frame->value_or("<end of input>"), "{}");
}

TEST(FrameReader, ABodyOfExactlyTheLimitIsAccepted) {
  ASSERT_EQ(kMaxBodyBytes, 67'108'864u);
  const auto frame =
      read_one("Content-Length: 67108864\r\n\r\n" + std::string(kMaxBodyBytes, 'b') + "next");
  ASSERT_TRUE(frame) << format_frame_error(frame.error());
  ASSERT_TRUE(frame->has_value());
  EXPECT_EQ((*frame)->size(), kMaxBodyBytes);
  EXPECT_EQ((*frame)->find_first_not_of('b'), std::string::npos);
}

} // namespace
} // namespace quillmark::protocol
