// Content-Length framing: any input gives a sequence of bodies ending at a clean end or one
// error, and that sequence does not depend on how the bytes arrive (all at once or one by one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "protocol/buffered_reader.h"
#include "protocol/frame_reader.h"

namespace {

using quillmark::protocol::BufferedReader;
using quillmark::protocol::InputStream;
using quillmark::protocol::StreamError;

// Hands out the input in pieces of at most `piece` bytes.
class MemoryInput final : public InputStream {
 public:
  MemoryInput(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::expected<std::size_t, StreamError> read_some(std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), piece_, bytes_.size()});
    std::copy_n(bytes_.data(), count, buffer.data());
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

// Each body, then "end" or the error's text.
std::vector<std::string> read_all(std::string_view input, std::size_t piece) {
  BufferedReader reader(std::make_unique<MemoryInput>(input, piece));
  std::vector<std::string> outcome;
  // Every frame consumes at least one byte, so there are never more frames than bytes.
  for (std::size_t frame = 0; frame <= input.size(); ++frame) {
    auto next = quillmark::protocol::read_frame(reader);
    if (!next) {
      const std::string text = quillmark::protocol::format_frame_error(next.error());
      QM_FUZZ_CHECK(!text.empty());
      outcome.push_back("error: " + text);
      return outcome;
    }
    if (!next->has_value()) {
      outcome.emplace_back("end");
      return outcome;
    }
    QM_FUZZ_CHECK((*next)->size() <= quillmark::protocol::kMaxBodyBytes);
    outcome.push_back("body: " + **next);
  }
  QM_FUZZ_CHECK(!"more frames than input bytes");
  return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> at_once = read_all(input, input.size() + 1);
  QM_FUZZ_CHECK(read_all(input, 1) == at_once);
  QM_FUZZ_CHECK(read_all(input, 7) == at_once);
  return 0;
}
