// UTF-8 decoding and lower-casing: validation, lossy decoding, counting and cutting agree with
// one another on any bytes, and lower-casing gives valid UTF-8 that lower-cases to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/case_mapping.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const bool valid = validate_utf8(input).has_value();
  const std::string lossy = decode_utf8_lossy(input);
  QM_FUZZ_CHECK(validate_utf8(lossy).has_value());
  QM_FUZZ_CHECK(!valid || lossy == input);
  if (!valid) {
    QM_FUZZ_CHECK(!describe_utf8_error(validate_utf8(input).error()).empty());
  }

  // Walking scalar by scalar covers the input, one count per step, as lossy decoding does.
  std::size_t scalars = 0;
  std::string rebuilt;
  for (std::string_view rest = input; !rest.empty(); ++scalars) {
    const DecodedScalar scalar = decode_scalar(rest);
    QM_FUZZ_CHECK(scalar.length >= 1 && scalar.length <= rest.size() && scalar.length <= 4);
    append_utf8(rebuilt, scalar.value);
    rest.remove_prefix(scalar.length);
  }
  QM_FUZZ_CHECK(rebuilt == lossy);
  QM_FUZZ_CHECK(count_scalar_values(input) == scalars);
  QM_FUZZ_CHECK(count_scalar_values(lossy) == scalars);

  // Cutting keeps a prefix of whole sequences, as many as asked for or all there are.
  const std::size_t wanted = size == 0 ? 0 : data[0] % (scalars + 2);
  const std::string_view cut = take_scalar_values(input, wanted);
  QM_FUZZ_CHECK(cut.data() == input.data() && cut.size() <= input.size());
  QM_FUZZ_CHECK(count_scalar_values(cut) == std::min(wanted, scalars));

  const std::string lower = to_lower_full(input);
  QM_FUZZ_CHECK(validate_utf8(lower).has_value());
  QM_FUZZ_CHECK(to_lower_full(lower) == lower);
  const std::string ascii_lower = to_lower_ascii(input);
  QM_FUZZ_CHECK(ascii_lower.size() == input.size());
  QM_FUZZ_CHECK(equals_ignore_ascii_case(ascii_lower, input));
  for (std::size_t i = 0; i < size; ++i) {
    const char c = input[i];
    QM_FUZZ_CHECK(ascii_lower[i] == (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
  }
  return 0;
}
