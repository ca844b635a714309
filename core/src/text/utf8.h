// UTF-8 validation, lossy decoding and counting by Unicode scalar values.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::text {

// Where the first undecodable sequence is. `error_len` is the length of the maximal
// subpart that cannot start a valid sequence; it is absent when the input ends in the
// middle of a sequence that could still have been completed.
struct Utf8Error {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_len;
};

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string describe_utf8_error(const Utf8Error& error);

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes);

// Replaces each maximal subpart of an ill-formed sequence by one U+FFFD, the widely
// followed "substitution of maximal subparts" practice.
std::string decode_utf8_lossy(std::string_view bytes);

// Counts scalar values. An ill-formed maximal subpart counts as one, as it would after
// lossy decoding.
std::size_t count_scalar_values(std::string_view utf8);

// The longest prefix holding at most `max_count` scalar values (ill-formed subparts counted
// as by count_scalar_values); never splits a sequence.
std::string_view take_scalar_values(std::string_view utf8, std::size_t max_count);

// Decodes the scalar value at the start of the text and the number of bytes it occupies;
// an ill-formed start gives U+FFFD with the length of its maximal subpart, and empty text
// gives length 0.
struct DecodedScalar {
  char32_t value;
  std::size_t length;
};
DecodedScalar decode_scalar(std::string_view utf8);

// Appends the UTF-8 form of `value` (a scalar value, not a surrogate).
void append_utf8(std::string& out, char32_t value);

} // namespace quillmark::text
