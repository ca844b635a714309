// Byte-wise matching of text whose encoding cannot be trusted.
#include "regex/byte_pattern.h"

#include <vector>

#include "regex/pattern.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::regex {

RE2::Options byte_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

std::string fold_white_space(std::string_view text) {
  std::string folded(text);
  std::size_t at = 0;
  while (at < text.size()) {
    const text::DecodedScalar scalar = text::decode_scalar(text.substr(at));
    // ASCII white space is already what byte patterns look for; an ill-formed subpart
    // decodes to U+FFFD, which is not white space.
    if (scalar.length > 1 && text::is_white_space(scalar.value)) {
      folded.replace(at, scalar.length, scalar.length, ' ');
    }
    at += scalar.length;
  }
  return folded;
}

std::string replace_all_bytes(std::string_view text, const RE2& pattern, std::string_view rewrite) {
  check_rewrite(pattern, rewrite);
  const std::string folded = fold_white_space(text);
  const int groups = 1 + pattern.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> found(groups);
  std::vector<re2::StringPiece> original(groups);
  // The folded text has the same offsets as the original, so each piece found in it names
  // the original bytes at the same place.
  const auto in_original = [&](re2::StringPiece piece) {
    if (piece.data() == nullptr) {
      return piece;
    }
    return re2::StringPiece(text.data() + (piece.data() - folded.data()), piece.size());
  };
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from <= folded.size() &&
         pattern.Match(folded, from, folded.size(), RE2::UNANCHORED, found.data(), groups)) {
    const std::size_t begin = found[0].data() - folded.data();
    const std::size_t end = begin + found[0].size();
    for (int group = 0; group < groups; ++group) {
      original[group] = in_original(found[group]);
    }
    out.append(text.substr(copied, begin - copied));
    pattern.Rewrite(&out, rewrite, original.data(), groups);
    copied = end;
    from = end;
    if (begin == end) {
      // An empty match would be found again at the same place: keep one byte and move on.
      if (end == folded.size()) {
        break;
      }
      out += text[end];
      copied = from = end + 1;
    }
  }
  out.append(text.substr(copied));
  return out;
}

} // namespace quillmark::regex
