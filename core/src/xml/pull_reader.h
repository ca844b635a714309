// The XML pull tokenizer: one forward pass over a UTF-8 buffer, one event at a time, no copies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/error.h"
#include "xml/event.h"
#include "xml/markup_scan.h"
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
  // Cheaper than `next` in a loop: no result is built and copied out per event, and the common
  // events are read inline in the caller's loop (see the end of this header).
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
  // The prefix and the local name are cut from the name again: an element pushed per start tag
  // is cheaper to write with fewer parts.
  struct OpenElement {
    std::string_view name;
    std::optional<std::string_view> namespace_uri;
    std::size_t prefix_size = 0;
    std::size_t local_start = 0;
    bool declares_namespaces = false;
  };

  // Within this many bytes of the end (or after an error) every event takes the checked road;
  // before it the common events are read with no bounds checks, their bytes being there. The
  // inline road reads names of up to 31 bytes 32 bytes at a time, from at most 2 bytes past the
  // event's start, the '>' or "/>" after them, the 16 bytes after an end tag and the first 33
  // bytes of text: never 50 bytes past the event's start.
  static constexpr std::size_t kLookahead = 64;

  // The common events, read where at least `kLookahead` bytes follow `pos_`: text, references
  // to named entities, tags without attributes or prefix, end tags naming the open element.
  // Each returns false, having changed nothing, for whatever else it finds there, which the
  // checked road then reads.
  void read_text_inline(Event& event, std::size_t pos);
  bool read_reference_inline(Event& event, std::size_t pos);
  bool read_start_tag_inline(Event& event, std::size_t pos);
  bool read_end_tag_inline(Event& event, std::size_t pos);
  // Writes the kind and the span of an event; the reader writes every other part itself.
  static void set_span(Event& event, EventKind kind, const char* data, std::size_t begin,
                       std::size_t end);
  // Empties a part of an event in one store.
  static void clear(std::string_view& part);
  // Every event with every check: the end of the input, errors, markup declarations,
  // references, attributes.
  bool read_checked(Event& event);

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
  bool fail(Error error);
  bool fail(std::size_t offset, std::string description);
  bool fail_unterminated(std::string_view what);

  std::string_view text_;
  std::size_t pos_ = 0;
  // `pos_` below it: at least `kLookahead` bytes follow and no error was met.
  std::size_t inline_end_ = 0;
  // The first '<' or '&' after the last tag or reference read inline, when the bytes loaded to
  // read it showed one. Text right after it ends there; by the time the event after it is read,
  // it lies at or before `pos_`, and is not taken again.
  std::size_t markup_after_ = 0;
  // Where the event being read ends (kept aside: reading it back from the event would wait for
  // the write).
  std::size_t event_end_ = 0;
  std::vector<OpenElement> open_elements_;
  NamespaceScope scope_;
  // What unprefixed names resolve to, kept current as frames that declare open and close, so
  // that most tags need no look-up.
  std::optional<std::string_view> default_namespace_;
  // Namespace URIs written with references or blanks, rewritten once; a list keeps them in place
  // so that the scope and the events can borrow them, and allocates nothing while it is empty
  // (a deque allocates when it is made, and small documents are read by the thousand).
  std::forward_list<std::string> resolved_uris_;
  // What `next` copies its result from.
  const Event blank_event_{};
  std::optional<Error> failure_;
};

// The hot path is defined here so that a caller's loop and the reading of the common events
// compile into one function: no call per event, and what the reader holds stays in registers
// between the checks. Every part of an event is computed before the first store into it, which
// the compiler must otherwise assume might change the reader.

[[gnu::always_inline]] inline void PullReader::set_span(Event& event, EventKind kind,
                                                        const char* data, std::size_t begin,
                                                        std::size_t end) {
  event.kind = kind;
  event.begin = begin;
  event.end = end;
  event.raw = std::string_view(data + begin, end - begin);
}

// An event has up to six parts to empty and a processor stores one or two words a cycle: the
// bytes of an empty view, copied, go out in one wide store where `part = {}` writes two words.
[[gnu::always_inline]] inline void PullReader::clear(std::string_view& part) {
  static constexpr std::string_view kEmpty;
  std::memcpy(&part, &kEmpty, sizeof part);
}

[[gnu::always_inline]] inline void PullReader::read_text_inline(Event& event, std::size_t pos) {
  const char* const data = text_.data();
  // The first byte is neither '<' nor '&'. Text right after a tag or reference mostly ends where
  // the bytes loaded to read that showed, and most other text within 32 bytes.
  std::size_t end = markup_after_;
  if (end <= pos) {
    end = pos + 1 + detail::find_markup_within<32>(data + pos + 1);
    if (end == pos + 33) [[unlikely]] {
      end = detail::find_markup_or_reference(text_, end);
    }
  }
  pos_ = end;
  set_span(event, EventKind::Text, data, pos, end);
  clear(event.name);
  clear(event.prefix);
  clear(event.local_name);
  event.namespace_uri.reset();
  event.content = std::string_view(data + pos, end - pos);
  clear(event.attribute_text);
  event.attribute_offset = 0;
}

[[gnu::always_inline]] inline bool PullReader::read_reference_inline(Event& event,
                                                                     std::size_t pos) {
  const char* const data = text_.data();
  // Character references ("&#...") are left to the checked road.
  if (!is_name_start_byte(data[pos + 1])) {
    return false;
  }
  const detail::ShortName scanned = detail::scan_short_plain_name(data + pos + 1);
  const std::size_t name_size = scanned.size;
  if (name_size == 0 || data[pos + 1 + name_size] != ';') {
    return false;
  }
  const std::size_t end = pos + name_size + 2;
  pos_ = end;
  if (const std::uint64_t after = scanned.markup >> (name_size + 1); after != 0) {
    markup_after_ = end + static_cast<std::size_t>(std::countr_zero(after));
  }
  set_span(event, EventKind::Reference, data, pos, end);
  event.name = std::string_view(data + pos + 1, name_size);
  clear(event.prefix);
  clear(event.local_name);
  event.namespace_uri.reset();
  clear(event.content);
  clear(event.attribute_text);
  event.attribute_offset = 0;
  return true;
}

[[gnu::always_inline]] inline bool PullReader::read_start_tag_inline(Event& event,
                                                                     std::size_t pos) {
  const char* const data = text_.data();
  const std::size_t name_start = pos + 1;
  if (!is_name_start_byte(data[name_start])) {
    return false;
  }
  // A prefixed name stops at its colon and fails the test for '>' below: prefixes are resolved
  // on the checked road, as a call here would cost every tag its registers.
  const detail::ShortName scanned = detail::scan_short_plain_name(data + name_start);
  const std::size_t name_size = scanned.size;
  const std::size_t name_end = name_start + name_size;
  if (name_size == 0) {
    return false;
  }
  EventKind kind = EventKind::StartTag;
  std::size_t end = name_end + 1;
  if (data[name_end] != '>') {
    if (data[name_end] != '/' || data[name_end + 1] != '>') {
      return false;
    }
    kind = EventKind::EmptyTag;
    end = name_end + 2;
  }
  const std::optional<std::string_view> namespace_uri = default_namespace_;
  if (kind == EventKind::StartTag) {
    OpenElement& open = open_elements_.emplace_back();
    open.name = std::string_view(data + name_start, name_size);
    open.namespace_uri = namespace_uri;
  }
  pos_ = end;
  if (const std::uint64_t after = scanned.markup >> (end - name_start); after != 0) {
    markup_after_ = end + static_cast<std::size_t>(std::countr_zero(after));
  }
  set_span(event, kind, data, pos, end);
  event.name = std::string_view(data + name_start, name_size);
  event.prefix = std::string_view(data + name_start, 0);
  event.local_name = std::string_view(data + name_start, name_size);
  event.namespace_uri = namespace_uri;
  clear(event.content);
  event.attribute_text = std::string_view(data + name_end, 0);
  event.attribute_offset = name_end;
  return true;
}

[[gnu::always_inline]] inline bool PullReader::read_end_tag_inline(Event& event, std::size_t pos) {
  if (open_elements_.empty()) {
    return false;
  }
  const OpenElement& open = open_elements_.back();
  const char* const data = text_.data();
  const std::size_t name_start = pos + 2;
  const std::size_t name_size = open.name.size();
  const std::size_t name_end = name_start + name_size;
  // The open name lies before `pos`, so 32 bytes from it are there too. White space before the
  // '>', and the closing of a namespace frame, are left to the checked road.
  if (name_size >= 32 || open.declares_namespaces ||
      !detail::repeats_short(data + name_start, open.name.data(), name_size) ||
      data[name_end] != '>') {
    return false;
  }
  const std::optional<std::string_view> namespace_uri = open.namespace_uri;
  const std::size_t prefix_size = open.prefix_size;
  const std::size_t local_start = open.local_start;
  open_elements_.pop_back();
  pos_ = name_end + 1;
  // Mostly the line break and indentation before the next tag.
  if (const std::size_t after = detail::find_markup_within<16>(data + name_end + 1); after < 16) {
    markup_after_ = name_end + 1 + after;
  }
  set_span(event, EventKind::EndTag, data, pos, name_end + 1);
  event.name = std::string_view(data + name_start, name_size);
  event.prefix = std::string_view(data + name_start, prefix_size);
  event.local_name = std::string_view(data + name_start + local_start, name_size - local_start);
  event.namespace_uri = namespace_uri;
  clear(event.content);
  clear(event.attribute_text);
  event.attribute_offset = 0;
  return true;
}

[[gnu::always_inline]] inline bool PullReader::next_into(Event& event) {
  const std::size_t pos = pos_;
  if (pos < inline_end_) {
    const char* const at = text_.data() + pos;
    if (at[0] != '<') {
      if (at[0] != '&') {
        read_text_inline(event, pos);
        return true;
      }
      if (read_reference_inline(event, pos)) {
        return true;
      }
    } else if (at[1] == '/') {
      if (read_end_tag_inline(event, pos)) {
        return true;
      }
    } else if (read_start_tag_inline(event, pos)) {
      return true;
    }
  }
  return read_checked(event);
}

} // namespace quillmark::xml
