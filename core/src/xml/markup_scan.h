// The byte searches of the tokenizer's hot path, sixteen bytes at a time where SSE2 exists.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/names.h"

// Inline so that the reader's loop, which is inlined into every caller, runs them without calls:
// text runs and names in metadata are a few bytes to a few dozen, where a call costs as much as
// the search.
namespace quillmark::xml::detail {

// The first '<' or '&' at or after `pos`, or the end of the text.
inline std::size_t find_markup_or_reference(std::string_view text, std::size_t pos) {
  const char* data = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  const __m128i less = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, less), _mm_cmpeq_epi8(chunk, amp)));
    if (hits != 0) {
      return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
  }
#endif
  while (pos < size && data[pos] != '<' && data[pos] != '&') {
    ++pos;
  }
  return pos;
}

#if defined(__SSE2__)
// Bit i set when byte i of the chunk may stand inside a name, as `is_name_byte` says: a letter,
// '_', a byte of a multi-byte sequence, a digit, '-', '.' or ':'.
inline unsigned name_byte_bits(__m128i chunk) {
  const __m128i lower = _mm_or_si128(chunk, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  // '-', '.', '/', the digits and ':' stand together; '/' is taken out again.
  const __m128i punctuation =
      _mm_andnot_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('/')),
                       _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('-' - 1)),
                                     _mm_cmplt_epi8(chunk, _mm_set1_epi8(':' + 1))));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('_')),
                                     _mm_cmplt_epi8(chunk, _mm_setzero_si128()));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, punctuation), other)));
}

inline unsigned colon_bits(__m128i chunk) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(':'))));
}
#endif

// The end of the element name at `pos` (`pos` when none starts there) and its first colon.
struct ScannedName {
  std::size_t end;
  std::size_t colon;
};

inline ScannedName scan_element_name(std::string_view text, std::size_t pos) {
  ScannedName scanned{pos, std::string_view::npos};
  const char* data = text.data();
  const std::size_t size = text.size();
  if (pos >= size || !is_name_start_byte(data[pos])) {
    return scanned;
  }
  ++pos;
#if defined(__SSE2__)
  for (; pos + 16 <= size; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const unsigned inside = name_byte_bits(chunk);
    unsigned colons = colon_bits(chunk);
    const bool ends_here = inside != 0xFFFF;
    const int length = std::countr_one(inside);
    if (ends_here) {
      colons &= (1u << length) - 1;
    }
    if (colons != 0 && scanned.colon == std::string_view::npos) {
      scanned.colon = pos + static_cast<std::size_t>(std::countr_zero(colons));
    }
    if (ends_here) {
      scanned.end = pos + static_cast<std::size_t>(length);
      return scanned;
    }
  }
#endif
  for (; pos < size && is_name_byte(data[pos]); ++pos) {
    if (data[pos] == ':' && scanned.colon == std::string_view::npos) {
      scanned.colon = pos;
    }
  }
  scanned.end = pos;
  return scanned;
}

// Whether `word`, itself a view into `text`, stands at `pos` (at most the text's size). An end
// tag repeats the name of its start tag: compared in place rather than by a call per tag.
inline bool repeats_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) {
    return false;
  }
  const char* at = text.data() + pos;
  const char* from = word.data();
  std::size_t left = word.size();
#if defined(__SSE2__)
  const char* const end = text.data() + text.size();
  for (; left > 0 && at + 16 <= end && from + 16 <= end; at += 16, from += 16) {
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)))));
    if (left <= 16) {
      const unsigned wanted = (1u << left) - 1;
      return (same & wanted) == wanted;
    }
    if (same != 0xFFFF) {
      return false;
    }
    left -= 16;
  }
#endif
  return std::memcmp(at, from, left) == 0;
}

// The scans of the inline road, where the bytes they read are known to be there: no bounds to
// check, and a name shorter than 32 bytes (the most metadata uses) in one or two steps.

#if defined(__SSE2__)
// Bit i set when byte i of the chunk may stand inside a name that has no colon: a letter, a
// digit, '_', '-', '.', or a byte of a multi-byte sequence (the chunk's own sign bits). Each range
// test shifts its range to the bottom of the signed bytes, where one compare finds it.
inline unsigned plain_name_byte_bits(__m128i chunk) {
  const auto in_range = [](__m128i bytes, char low, int count) {
    return _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                          _mm_set1_epi8(static_cast<char>(-128 + count)));
  };
  const __m128i letter = in_range(_mm_or_si128(chunk, _mm_set1_epi8(0x20)), 'a', 26);
  const __m128i digit = in_range(chunk, '0', 10);
  const __m128i dash_or_dot = in_range(chunk, '-', 2);
  const __m128i underscore = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('_'));
  const __m128i ascii =
      _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(dash_or_dot, underscore));
  return static_cast<unsigned>(_mm_movemask_epi8(ascii) | _mm_movemask_epi8(chunk));
}
#endif

#if defined(__SSE2__)
inline unsigned markup_bits(__m128i chunk) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(chunk, _mm_set1_epi8('<')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('&')))));
}
#endif

// A name without a colon and where the markup after it stands.
struct ShortName {
  // 0 when the name reaches 32 bytes.
  std::size_t size;
  // Bit i set when byte i from the name is '<' or '&', among the bytes the scan loaded anyway
  // (16 or 32): where the text after a tag ends is often among them. None without SSE2.
  std::uint64_t markup;
};

// The name without a colon at `name`, the 32 bytes from there being readable. A colon ends it
// like any other byte that cannot stand in a name, so that a prefixed name shows as a name
// followed by something other than '>'. The first byte is taken to be a name's first byte: the
// caller checks it.
inline ShortName scan_short_plain_name(const char* name) {
  constexpr std::size_t kLimit = 32;
#if defined(__SSE2__)
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
  unsigned inside = plain_name_byte_bits(first);
  std::uint64_t markup = markup_bits(first);
  if (inside == 0xFFFF) {
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + 16));
    inside |= plain_name_byte_bits(second) << 16;
    markup |= std::uint64_t{markup_bits(second)} << 16;
  }
  const auto size = static_cast<std::size_t>(std::countr_one(inside));
#else
  const std::uint64_t markup = 0;
  std::size_t size = 0;
  while (size < kLimit && is_name_byte(name[size]) && name[size] != ':') {
    ++size;
  }
#endif
  return {size == kLimit ? 0 : size, markup};
}

// The offset of the first '<' or '&' among the `width` (16 or 32) bytes at `at`, all readable, or
// `width` when none is there.
template <std::size_t width>
inline std::size_t find_markup_within(const char* at) {
  static_assert(width == 16 || width == 32);
#if defined(__SSE2__)
  std::uint64_t bits = markup_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  if constexpr (width == 32) {
    bits |= std::uint64_t{markup_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)))}
            << 16;
  }
  return static_cast<std::size_t>(std::countr_zero(bits | std::uint64_t{1} << width));
#else
  std::size_t offset = 0;
  while (offset < width && at[offset] != '<' && at[offset] != '&') {
    ++offset;
  }
  return offset;
#endif
}

// Whether the `size` bytes at `at` repeat those at `word`; `size` is below 32, and 32 bytes are
// readable from each.
inline bool repeats_short(const char* at, const char* word, std::size_t size) {
#if defined(__SSE2__)
  unsigned same = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(word)))));
  if (size > 16) {
    same |= static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(word + 16)))))
            << 16;
  }
  const unsigned wanted = (1u << size) - 1;
  return (same & wanted) == wanted;
#else
  return std::memcmp(at, word, size) == 0;
#endif
}

} // namespace quillmark::xml::detail
