// Entity and character references: their syntax, the characters they stand for, and unescaping.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "xml/error.h"

namespace quillmark::xml {

// The length of the reference that starts with the '&' at `pos`: "&name;" with an XML name, or
// "&#" followed by ASCII letters and digits and ";". 0 when no such reference starts there.
// Character references are only checked for this shape here; `resolve_reference` judges their
// digits, so that callers can decide whether a bad one matters where it stands.
std::size_t reference_length(std::string_view text, std::size_t pos);

enum class ReferenceProblem {
  UnknownEntity,             // a name other than lt, gt, amp, apos, quot
  InvalidCharacterReference, // "#..." that does not name a Unicode scalar value
};

// `description` has no offset: "unknown entity: nbsp", or for a character reference e.g.
// "character reference &#xD800; names the surrogate U+D800".
struct ReferenceError {
  ReferenceProblem problem;
  std::string description;

  friend bool operator==(const ReferenceError&, const ReferenceError&) = default;
};

// Appends the UTF-8 character that the reference `name` (without '&' and ';', such as "amp",
// "#38" or "#x26") stands for. No entity declared by a document is ever honoured.
std::expected<void, ReferenceError> resolve_reference(std::string_view name, std::string& out);

// Appends `raw` with every reference resolved. `offset` is where `raw` starts in the document,
// so that the error names the byte of the offending '&'.
std::expected<void, Error> append_unescaped(std::string_view raw, std::size_t offset,
                                            std::string& out);

// The description of an '&' that does not start a reference, shared by every reader of raw text.
std::string stray_ampersand_description(std::size_t offset);

} // namespace quillmark::xml
