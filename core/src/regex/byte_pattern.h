// Matching of text whose encoding cannot be trusted (child-process output): patterns work on
// bytes, so a byte that is not valid UTF-8 is an ordinary character instead of a wall.
#pragma once

#include <string>
#include <string_view>

#include "regex/re2.h"

namespace quillmark::regex {

// Options for a `Pattern` that matches bytes (RE2's Latin-1 mode): every byte is one
// character, whatever the encoding of the text around a match.
RE2::Options byte_options();

// White space as byte patterns spell it. `replace_all_bytes` matches a copy of the text in
// which every Unicode white-space character is folded to spaces, so this class stands for all
// 25 White_Space code points.
inline constexpr std::string_view kByteWhiteSpaceClass = R"([\t\n\v\f\r ])";

// The text with each multi-byte Unicode white-space character (U+0085, U+00A0, U+1680, …)
// replaced by as many spaces as it has bytes: same length, same offsets.
std::string fold_white_space(std::string_view text);

// `replace_all` for a pattern built with `byte_options`: matches run on the folded text and
// replacements copy the original bytes, so the text keeps its white space as written.
std::string replace_all_bytes(std::string_view text, const RE2& pattern, std::string_view rewrite);

} // namespace quillmark::regex
