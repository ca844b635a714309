// The XML pull tokenizer: one forward pass over a UTF-8 buffer, one event at a time, no copies.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/error.h"
#include "xml/event.h"
#include "xml/namespace_scope.h"

namespace quillmark::xml {

// Reads well-formed markup without a DTD: nothing declared in a DOCTYPE is honoured and no entity
// is expanded; references arrive as events and callers resolve them (`resolve_reference`).
//
// Offsets are bytes from the start of the buffer given. One UTF-8 byte-order mark at offset 0 is
// skipped: no event covers it and the first event begins at byte 3.
//
// Refused: an end tag that does not name the open element or comes with none open, an '&' that
// does not start a reference, unterminated markup, and malformed names or attributes. Accepted:
// input that ends with elements open (`depth` tells), no element at all, several top-level
// elements, text outside the root, "--" inside comments, any entity name.
class PullReader {
 public:
  explicit PullReader(std::string_view text);

  PullReader(const PullReader&) = delete;
  PullReader& operator=(const PullReader&) = delete;

  // The next event, or nothing at the end of the input. After an error every further call
  // returns the same error.
  std::expected<std::optional<Event>, Error> next();

  // The offset just after the last event read.
  std::size_t position() const { return pos_; }
  // The number of elements open after the last event read.
  std::size_t depth() const { return open_elements_.size(); }

 private:
  std::expected<Event, Error> read_event();
  std::expected<Event, Error> read_text();
  std::expected<Event, Error> read_reference();
  std::expected<Event, Error> read_markup();
  std::expected<Event, Error> read_comment();
  std::expected<Event, Error> read_cdata();
  std::expected<Event, Error> read_doctype();
  std::expected<Event, Error> read_processing_instruction();
  std::expected<Event, Error> read_end_tag();
  std::expected<Event, Error> read_start_tag();
  std::expected<void, Error> declare_namespace(const Attribute& attribute);
  Event make_event(EventKind kind, std::size_t end) const;
  void resolve_element_name(Event& event) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_elements_;
  NamespaceScope scope_;
  // Namespace URIs written with references, resolved once; a deque keeps them in place so that
  // the scope and the events can borrow them.
  std::deque<std::string> resolved_uris_;
  std::optional<Error> failure_;
};

} // namespace quillmark::xml
