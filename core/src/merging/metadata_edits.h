// The shared helpers of every text-preserving metadata edit: byte-order marks, line endings,
// splices, whole-line removals, indentation and the local name an editor matches elements by.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xml/event.h"

namespace quillmark::merging {

// The longest run of U+FEFF at the very start of the text (usually empty or one mark). Editors
// read the body after it and put it back in front of their result unchanged.
std::string_view byte_order_mark_prefix(std::string_view text);

// Nothing, or "metadata is not valid UTF-8: {}" with the decoder's description. An editor checks
// its text before it reads it: every position it splices at must be a character boundary.
std::expected<void, std::string> check_document_utf8(std::string_view text);

// "\r\n" when the text holds CR LF anywhere, otherwise "\n".
std::string_view document_line_ending(std::string_view text);

// The text with [start, end) replaced; start == end inserts, an empty replacement deletes.
// Both positions must be character boundaries within the text with start <= end: anything else
// is a broken invariant (std::logic_error), never a cut inside a UTF-8 sequence.
std::string splice_text(std::string_view text, std::size_t start, std::size_t end,
                        std::string_view replacement);

struct CutRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const CutRange&, const CutRange&) = default;
};

// An element range widened for removal: back to the line start when only blanks stand before
// it, and over one line break (CR LF or LF) that follows it directly.
CutRange line_cut_range(std::string_view text, std::size_t start, std::size_t end);

// The spaces and tabs that begin the line holding `position`, stopping at the first other byte
// or at `position` itself.
std::string_view element_indentation(std::string_view text, std::size_t position);

// The local name of a start or empty tag bound to exactly the Metadata API namespace, when it is
// valid UTF-8; nothing for any other element.
std::optional<std::string_view> metadata_local_name(const xml::Event& element);

// The prefix, colon included, that puts an element written directly inside the root element
// `root` into the Metadata API namespace: empty when unprefixed names are there already (the
// root is unprefixed, or declares that namespace as its default). Only the root's own
// declarations are in scope at that depth. `root` must be a metadata element.
std::string root_child_prefix(const xml::Event& root);

} // namespace quillmark::merging
