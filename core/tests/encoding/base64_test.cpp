// Base64 against the RFC 4648 test vectors, and the inputs decoding must refuse.
#include "encoding/base64.h"

#include <gtest/gtest.h>

namespace quillmark::encoding {
namespace {

// One test vector: the raw bytes and the padded Base64 text they must encode to and decode from.
struct Vector {
  std::string_view plain;
  std::string_view encoded;
};

constexpr Vector kRfcVectors[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
  for (const auto& vector : kRfcVectors) {
    EXPECT_EQ(base64_encode(vector.plain), vector.encoded);
    EXPECT_EQ(base64_decode(vector.encoded).value(), vector.plain);
  }
}

// All 256 byte values in order, so the round trip covers the zero byte and bytes above 127, which
// a signed char holds as negatives.
TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
  }
  EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes);
}

TEST(Base64, RefusesMalformedText) {
  // Each text breaks one rule: a length not a multiple of four, a character outside the alphabet,
  // three padding signs, data after padding, a '-' and a space.
  for (std::string_view bad : {"Zg=", "Zm9v!A==", "Z===", "Zg==Zg==", "Zm-v", "Zm9 "}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

} // namespace
} // namespace quillmark::encoding
