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

  // The same event written into `event` (every part of it: nothing of what it held before
  // remains) and true; false at the end of the input or on an error, which `failure` then
  // holds, `event` being left as it was. After an error every further call returns false.
  // Cheaper than `next` in a loop: no result is built and copied out per event.
  bool next_into(Event& event);
  // The error that stopped the reader, if any.
  const std::optional<Error>& failure() const { return failure_; }

  // The offset just after the last event read.
  std::size_t position() const { return pos_; }
  // The number of elements open after the last event read.
  std::size_t depth() const { return open_elements_.size(); }

 private:
  // An open element with what its end tag reports: the end tag is resolved in the element's own
  // scope, which is unchanged by the time it comes.
  struct OpenElement {
    std::string_view name;
    std::string_view prefix;
    std::string_view local_name;
    std::optional<std::string_view> namespace_uri;
    bool declares_namespaces = false;
  };

  // Each reader fills `event` and returns true, or records the failure and returns false
  // without touching `event`.
  bool read_event(Event& event);
  bool read_text(Event& event);
  bool read_reference(Event& event);
  bool read_markup_declaration(Event& event);
  bool read_comment(Event& event);
  bool read_cdata(Event& event);
  bool read_doctype(Event& event);
  bool read_processing_instruction(Event& event);
  bool read_end_tag(Event& event);
  bool read_start_tag(Event& event);
  bool read_namespace_declarations(std::size_t name_end, std::size_t& close, bool& declares);
  std::expected<void, Error> declare_namespace(const Attribute& attribute);
  void close_namespace_frame();
  // Sets the kind and the span of `event` and clears its other parts; returns its raw text.
  std::string_view start_event(Event& event, EventKind kind, std::size_t end);
  bool fail(std::size_t offset, std::string description);
  bool fail_unterminated(std::string_view what);

  std::string_view text_;
  std::size_t pos_ = 0;
  // Where the event being read ends (kept aside: reading it back from the event would wait for
  // the write).
  std::size_t event_end_ = 0;
  std::vector<OpenElement> open_elements_;
  NamespaceScope scope_;
  // What unprefixed names resolve to, kept current as frames that declare open and close, so
  // that most tags need no look-up.
  std::optional<std::string_view> default_namespace_;
  // Namespace URIs written with references or blanks, rewritten once; a deque keeps them in place
  // so that the scope and the events can borrow them.
  std::deque<std::string> resolved_uris_;
  // What `next` copies its result from.
  const Event blank_event_{};
  std::optional<Error> failure_;
};

} // namespace quillmark::xml
