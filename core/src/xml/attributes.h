// Lazy, document-order iteration over the attributes of one tag, with value unescaping.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xml/error.h"
#include "xml/seen_names.h"

namespace quillmark::xml {

enum class DuplicateCheck { Off, On };

struct Attribute {
  std::string_view name;       // qualified name as written
  std::string_view prefix;     // before the first colon; empty without one
  std::string_view local_name; // after the first colon; the whole name without one
  std::string_view raw_value;  // between the quotes, references not resolved
  std::size_t offset = 0;      // byte of the name's first character
  std::size_t value_offset = 0;

  // The value with the five predefined entities and character references resolved; an unknown
  // entity or a bad character reference is an error naming its byte.
  std::expected<std::string, Error> value() const;
};

// Reads `name="value"` pairs from the text of a tag after its element name. Iteration stops
// (returns nothing) at the end of the text or at the '>' or '/' that closes the tag; `position`
// then tells where. Offsets in attributes and errors are `offset` plus the position in `text`.
// After an error every further call returns the same error.
class AttributeReader {
 public:
  AttributeReader(std::string_view text, std::size_t offset, DuplicateCheck check);

  std::expected<std::optional<Attribute>, Error> next();
  std::size_t position() const { return pos_; }
  // The names the duplicate check has compared so far (see `SeenNames`).
  std::size_t name_comparisons() const { return seen_names_.comparisons(); }

 private:
  std::expected<std::optional<Attribute>, Error> read_attribute();
  std::unexpected<Error> fail(std::size_t pos, std::string description);

  std::string_view text_;
  std::size_t offset_;
  DuplicateCheck check_;
  std::size_t pos_ = 0;
  SeenNames seen_names_;
  std::optional<Error> failure_;
};

} // namespace quillmark::xml
