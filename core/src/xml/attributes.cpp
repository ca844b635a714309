// Attribute syntax: white space, name, '=', a quoted value without '<' or stray '&'.
#include "xml/attributes.h"

#include <fmt/format.h>

#include "xml/names.h"
#include "xml/references.h"

namespace quillmark::xml {

// Unescapes into a fresh string whose capacity is the raw length, so a value without references
// needs no further allocation. Passing `value_offset` lets an unescaping error name the byte where
// the value starts in the document, not a position inside the value.
std::expected<std::string, Error> Attribute::value() const {
  std::string out;
  out.reserve(raw_value.size());
  if (auto unescaped = append_unescaped(raw_value, value_offset, out); !unescaped) {
    return std::unexpected(std::move(unescaped.error()));
  }
  return out;
}

AttributeReader::AttributeReader(std::string_view text, std::size_t offset, DuplicateCheck check)
    : text_(text), offset_(offset), check_(check) {}

// `pos` is relative to `text_`. The error is kept in `failure_` before it is returned, so `next`
// can return it again on every later call.
std::unexpected<Error> AttributeReader::fail(std::size_t pos, std::string description) {
  failure_ = Error{offset_ + pos, std::move(description)};
  return std::unexpected(*failure_);
}

std::expected<std::optional<Attribute>, Error> AttributeReader::next() {
  // The reader keeps its first error: once reading has failed it does not try again from `pos_`.
  if (failure_) {
    return std::unexpected(*failure_);
  }
  return read_attribute();
}

std::expected<std::optional<Attribute>, Error> AttributeReader::read_attribute() {
  // The position before the white space is remembered. If a name starts exactly there, nothing
  // separated it from the previous value. For example, in `a="1"b="2"` the name `b` starts right
  // at the closing quote of `a`'s value.
  const std::size_t space_start = pos_;
  pos_ = skip_xml_space(text_, pos_);
  // The end of the text, '>' or '/' ends iteration without consuming that byte, so `position`
  // points at it.
  if (pos_ == text_.size() || text_[pos_] == '>' || text_[pos_] == '/') {
    return std::nullopt;
  }
  const std::size_t name_start = pos_;
  const std::size_t name_end = scan_name(text_, name_start);
  // The name is checked before the white space, so a byte that cannot start a name is reported as
  // an invalid name, not as missing white space.
  if (name_end == name_start) {
    return fail(pos_, fmt::format("invalid attribute name at byte {}", offset_ + pos_));
  }
  if (name_start == space_start) {
    return fail(pos_,
                fmt::format("missing white space before attribute at byte {}", offset_ + pos_));
  }
  const std::string_view name = text_.substr(name_start, name_end - name_start);
  pos_ = skip_xml_space(text_, name_end);
  if (pos_ == text_.size()) {
    return fail(pos_,
                fmt::format("unterminated start tag: input ends inside attribute {} at byte {}",
                            name, offset_ + pos_));
  }
  if (text_[pos_] != '=') {
    return fail(
        pos_, fmt::format("expected '=' after attribute name {} at byte {}", name, offset_ + pos_));
  }
  pos_ = skip_xml_space(text_, pos_ + 1);
  if (pos_ == text_.size()) {
    return fail(pos_,
                fmt::format("unterminated start tag: input ends inside attribute {} at byte {}",
                            name, offset_ + pos_));
  }
  const char quote = text_[pos_];
  if (quote != '"' && quote != '\'') {
    return fail(pos_, fmt::format("expected a quoted value for attribute {} at byte {}", name,
                                  offset_ + pos_));
  }
  const std::size_t value_start = pos_ + 1;
  // Only the opening quote character closes the value, so the other quote may stand inside it, as
  // in `t='say "hi"'`.
  const std::size_t value_end = text_.find(quote, value_start);
  if (value_end == std::string_view::npos) {
    return fail(pos_, fmt::format("unterminated value of attribute {} starting at byte {}", name,
                                  offset_ + pos_));
  }
  const std::string_view raw_value = text_.substr(value_start, value_end - value_start);
  if (const std::size_t less = raw_value.find('<'); less != std::string_view::npos) {
    const std::size_t at = value_start + less;
    return fail(at, fmt::format("'<' in value of attribute {} at byte {}", name, offset_ + at));
  }
  // Each '&' must begin a reference that `reference_length` accepts. The search then resumes after
  // that '&', so every ampersand in the value is tested.
  for (std::size_t amp = raw_value.find('&'); amp != std::string_view::npos;
       amp = raw_value.find('&', amp + 1)) {
    if (reference_length(raw_value, amp) == 0) {
      return fail(value_start + amp, stray_ampersand_description(offset_ + value_start + amp));
    }
  }
  // Duplicates are checked only after the value is known to be well formed, so a malformed value
  // is reported before a repeated name.
  if (check_ == DuplicateCheck::On) {
    if (!seen_names_.insert(name)) {
      return fail(name_start,
                  fmt::format("duplicate attribute {} at byte {}", name, offset_ + name_start));
    }
  }
  // `pos_` moves past the closing quote only when the attribute is accepted.
  pos_ = value_end + 1;
  const QualifiedName parts = split_qualified_name(name);
  // Both offsets add `offset_`, so they count bytes of the whole document, like the offsets in
  // errors.
  return Attribute{name,      parts.prefix,         parts.local_name,
                   raw_value, offset_ + name_start, offset_ + value_start};
}

} // namespace quillmark::xml
