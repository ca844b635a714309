// Lower-casing through ICU's full case mapping, and the ASCII-only variants.
#include "text/case_mapping.h"

#include <algorithm>
#include <stdexcept>

#include <unicode/casemap.h>

#include "text/utf8.h"

namespace quillmark::text {
namespace {

// The root locale: no Turkish or Lithuanian tailoring, whatever the user's locale is.
constexpr const char* kRootLocale = "";

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string to_lower_full(std::string_view utf8) {
  // ICU's handling of ill-formed input differs from our lossy decoding, so make the input
  // well-formed first; the common valid case costs one scan.
  std::string repaired;
  if (!validate_utf8(utf8)) {
    repaired = decode_utf8_lossy(utf8);
    utf8 = repaired;
  }
  if (utf8.empty()) {
    return {};
  }
  const auto source_length = static_cast<int32_t>(utf8.size());
  // Lower-casing grows UTF-8 text by at most half (U+0130 and U+023A go from 2 to 3 bytes),
  // so this buffer fits the first time; the retry only guards against that ever changing.
  std::string out(utf8.size() + utf8.size() / 2 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = icu::CaseMap::utf8ToLower(kRootLocale, 0, utf8.data(), source_length, out.data(),
                                             static_cast<int32_t>(out.size()), nullptr, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    length = icu::CaseMap::utf8ToLower(kRootLocale, 0, utf8.data(), source_length, out.data(),
                                       length, nullptr, status);
  }
  if (U_FAILURE(status)) {
    throw std::logic_error(std::string("lower-casing failed: ") + u_errorName(status));
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace quillmark::text
