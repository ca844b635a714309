// Base64: every byte string survives encoding and decoding, and whatever the decoder accepts
// encodes back to a text of the same length that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/base64.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::encoding;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string encoded = base64_encode(input);
  QM_FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  const auto round_trip = base64_decode(encoded);
  QM_FUZZ_CHECK(round_trip.has_value() && *round_trip == input);

  if (const auto decoded = base64_decode(input)) {
    // Unused low bits of the last character need not be zero, so the text itself may differ.
    const std::string again = base64_encode(*decoded);
    QM_FUZZ_CHECK(again.size() == input.size());
    QM_FUZZ_CHECK(base64_decode(again) == decoded);
  } else {
    QM_FUZZ_CHECK(!decoded.error().empty());
  }
  return 0;
}
