// The tokenizer's checked road: dispatch on the next byte, one scanner per kind of markup,
// namespace scopes. The common events near the start of a long input take the inline road in the
// header; everything else, and everything near the end of the input, comes here. The event loop
// allocates nothing.
#include "xml/pull_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "xml/names.h"
#include "xml/references.h"

namespace quillmark::xml {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kDoctypeOpen = "<!DOCTYPE";
constexpr std::string_view kXmlns = "xmlns";
constexpr std::string_view kXmlnsPrefix = "xmlns:";

constexpr std::string_view kLineBreakAndTab = "\t\n\r";

// A byte test rather than `find_first_of`, which searches its set once per byte of the URI: every
// document declares a namespace on its root, and small documents are read by the thousand.
constexpr bool needs_rewriting_in_uri(char c) {
  return c == '&' || c == '\t' || c == '\n' || c == '\r';
}

// A namespace URI is an attribute value, and XML normalises those: each literal tab, line feed
// or carriage return (a CR LF pair being one line end) becomes a space before references are
// resolved, so that "&#9;" still gives a tab. Without it a URI split over two lines would not
// match the one written on a single line.
std::expected<std::string, Error> normalized_namespace_uri(const Attribute& attribute) {
  const std::string_view raw = attribute.raw_value;
  std::string uri;
  std::size_t pos = 0;
  while (true) {
    const std::size_t blank = std::min(raw.find_first_of(kLineBreakAndTab, pos), raw.size());
    // Every '&' of a value starts a well-formed reference, so none is cut at a blank.
    if (auto unescaped =
            append_unescaped(raw.substr(pos, blank - pos), attribute.value_offset + pos, uri);
        !unescaped) {
      return std::unexpected(std::move(unescaped.error()));
    }
    if (blank == raw.size()) {
      return uri;
    }
    uri += ' ';
    pos = blank + (raw.substr(blank).starts_with("\r\n") ? 2 : 1);
  }
}

} // namespace

PullReader::PullReader(std::string_view text)
    : text_(text), pos_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0),
      inline_end_(text.size() > kLookahead ? text.size() - kLookahead : 0) {
  // Metadata nests a handful of levels deep: one allocation instead of one per doubling.
  open_elements_.reserve(16);
}

std::expected<std::optional<Event>, Error> PullReader::next() {
  // Built in the value returned, from a copy of a blank event: a fresh `Event{}` is cleared with
  // a string store, which costs more than the rest of the event.
  std::expected<std::optional<Event>, Error> result(std::in_place, std::in_place, blank_event_);
  if (!next_into(**result)) {
    if (failure_) {
      result = std::unexpected(*failure_);
    } else {
      result->reset();
    }
  }
  return result;
}

bool PullReader::read_checked(Event& event) {
  if (failure_ || pos_ >= text_.size() || !read_event(event)) {
    return false;
  }
  pos_ = event_end_;
  return true;
}

bool PullReader::fail(Error error) {
  failure_ = std::move(error);
  // Every later call then takes the checked road, which answers with the failure.
  inline_end_ = 0;
  return false;
}

bool PullReader::fail(std::size_t offset, std::string description) {
  return fail(Error{offset, std::move(description)});
}

bool PullReader::fail_unterminated(std::string_view what) {
  return fail(pos_, fmt::format("unterminated {} starting at byte {}", what, pos_));
}

// Every part is written by a store of its own, never gathered in a struct and copied: a copy
// reads back in wide loads what was just written in narrow stores, and the processor waits for
// the writes to land.
inline std::string_view PullReader::start_event(Event& event, EventKind kind, std::size_t end) {
  const std::string_view raw(text_.data() + pos_, end - pos_);
  event_end_ = end;
  set_span(event, kind, text_.data(), pos_, end);
  clear(event.name);
  clear(event.prefix);
  clear(event.local_name);
  event.namespace_uri.reset();
  clear(event.content);
  clear(event.attribute_text);
  event.attribute_offset = 0;
  return raw;
}

inline bool PullReader::read_event(Event& event) {
  if (text_[pos_] == '&') {
    return read_reference(event);
  }
  if (text_[pos_] != '<') {
    return read_text(event);
  }
  switch (pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0') {
  case '/':
    return read_end_tag(event);
  case '?':
    return read_processing_instruction(event);
  case '!':
    return read_markup_declaration(event);
  default:
    return read_start_tag(event);
  }
}

inline bool PullReader::read_text(Event& event) {
  event.content =
      start_event(event, EventKind::Text, detail::find_markup_or_reference(text_, pos_));
  return true;
}

bool PullReader::read_reference(Event& event) {
  const std::size_t length = reference_length(text_, pos_);
  if (length == 0) {
    return fail(pos_, stray_ampersand_description(pos_));
  }
  event.name = start_event(event, EventKind::Reference, pos_ + length).substr(1, length - 2);
  return true;
}

bool PullReader::read_markup_declaration(Event& event) {
  const std::string_view rest = text_.substr(pos_);
  if (rest.starts_with(kCommentOpen)) {
    return read_comment(event);
  }
  if (rest.starts_with(kCDataOpen)) {
    return read_cdata(event);
  }
  if (rest.starts_with(kDoctypeOpen)) {
    return read_doctype(event);
  }
  for (const std::string_view opener : {kCommentOpen, kCDataOpen, kDoctypeOpen}) {
    if (opener.starts_with(rest)) {
      return fail_unterminated("markup");
    }
  }
  return fail(pos_, fmt::format("unrecognized markup declaration at byte {}", pos_));
}

bool PullReader::read_comment(Event& event) {
  // Comments are not checked: "--" inside one is accepted, only "-->" ends it.
  const std::size_t content_start = pos_ + kCommentOpen.size();
  const std::size_t close = text_.find("-->", content_start);
  if (close == std::string_view::npos) {
    return fail_unterminated("comment");
  }
  start_event(event, EventKind::Comment, close + 3);
  event.content = text_.substr(content_start, close - content_start);
  return true;
}

bool PullReader::read_cdata(Event& event) {
  const std::size_t content_start = pos_ + kCDataOpen.size();
  const std::size_t close = text_.find("]]>", content_start);
  if (close == std::string_view::npos) {
    return fail_unterminated("CDATA section");
  }
  start_event(event, EventKind::CData, close + 3);
  event.content = text_.substr(content_start, close - content_start);
  return true;
}

bool PullReader::read_doctype(Event& event) {
  // The DOCTYPE is only stepped over: a '>' ends it unless it stands inside quotes, inside the
  // internal subset's brackets, or inside a comment or processing instruction of the subset
  // (where an apostrophe must not be taken for a quote).
  std::size_t pos = pos_ + kDoctypeOpen.size();
  std::size_t bracket_depth = 0;
  while (pos < text_.size()) {
    const char c = text_[pos];
    std::size_t skip_to = pos + 1;
    if (c == '"' || c == '\'') {
      const std::size_t close = text_.find(c, pos + 1);
      skip_to = close == std::string_view::npos ? text_.size() : close + 1;
    } else if (c == '[') {
      ++bracket_depth;
    } else if (c == ']' && bracket_depth > 0) {
      --bracket_depth;
    } else if (c == '>' && bracket_depth == 0) {
      start_event(event, EventKind::Doctype, pos + 1);
      const std::size_t content_start = pos_ + kDoctypeOpen.size();
      event.content = text_.substr(content_start, pos - content_start);
      return true;
    } else if (bracket_depth > 0 && text_.substr(pos).starts_with(kCommentOpen)) {
      const std::size_t close = text_.find("-->", pos + kCommentOpen.size());
      skip_to = close == std::string_view::npos ? text_.size() : close + 3;
    } else if (bracket_depth > 0 && text_.substr(pos).starts_with("<?")) {
      const std::size_t close = text_.find("?>", pos + 2);
      skip_to = close == std::string_view::npos ? text_.size() : close + 2;
    }
    pos = skip_to;
  }
  return fail_unterminated("DOCTYPE");
}

bool PullReader::read_processing_instruction(Event& event) {
  const std::size_t target_start = pos_ + 2;
  const std::size_t target_end = scan_name(text_, target_start);
  if (target_end == target_start && target_start < text_.size()) {
    return fail(target_start,
                fmt::format("invalid processing instruction target at byte {}", target_start));
  }
  const std::size_t close = text_.find("?>", target_end);
  if (close == std::string_view::npos) {
    return fail_unterminated("processing instruction");
  }
  if (close != target_end && !is_xml_space(text_[target_end])) {
    return fail(target_start,
                fmt::format("invalid processing instruction target at byte {}", target_start));
  }
  const std::string_view target = text_.substr(target_start, target_end - target_start);
  start_event(event, target == "xml" ? EventKind::Declaration : EventKind::ProcessingInstruction,
              close + 2);
  event.name = target;
  const std::size_t data_start = skip_xml_space(text_.substr(0, close), target_end);
  event.content = text_.substr(data_start, close - data_start);
  return true;
}

bool PullReader::read_end_tag(Event& event) {
  const std::size_t name_start = pos_ + 2;
  // Nearly every end tag names the open element: compare with it before scanning.
  std::size_t name_end = name_start;
  bool names_open_element = false;
  if (!open_elements_.empty()) {
    const std::string_view open = open_elements_.back().name;
    name_end = name_start + open.size();
    names_open_element = detail::repeats_at(text_, name_start, open) &&
                         (name_end == text_.size() || !is_name_byte(text_[name_end]));
  }
  if (!names_open_element) {
    name_end = scan_name(text_, name_start);
    if (name_end == name_start) {
      if (name_start == text_.size()) {
        return fail_unterminated("end tag");
      }
      return fail(name_start, fmt::format("invalid element name at byte {}", name_start));
    }
  }
  const std::string_view name = text_.substr(name_start, name_end - name_start);
  const std::size_t close = skip_xml_space(text_, name_end);
  if (close == text_.size()) {
    return fail_unterminated("end tag");
  }
  if (text_[close] != '>') {
    return fail(close, fmt::format("unexpected character in end tag </{} at byte {}", name, close));
  }
  if (open_elements_.empty()) {
    return fail(
        pos_, fmt::format("unexpected end tag </{}> with no open element at byte {}", name, pos_));
  }
  const OpenElement& open = open_elements_.back();
  if (!names_open_element) {
    return fail(pos_, fmt::format("mismatched end tag: expected </{}> but found </{}> at byte {}",
                                  open.name, name, pos_));
  }
  start_event(event, EventKind::EndTag, close + 1);
  event.name = name;
  event.prefix = name.substr(0, open.prefix_size);
  event.local_name = name.substr(open.local_start);
  event.namespace_uri = open.namespace_uri;
  if (open.declares_namespaces) {
    close_namespace_frame();
  }
  open_elements_.pop_back();
  return true;
}

std::expected<void, Error> PullReader::declare_namespace(const Attribute& attribute) {
  std::string_view prefix;
  if (attribute.name.starts_with(kXmlnsPrefix)) {
    prefix = attribute.name.substr(kXmlnsPrefix.size());
    // "xmlns:" with nothing after the colon names no prefix; it must not rebind the default.
    if (prefix.empty()) {
      return {};
    }
  }
  std::string_view uri = attribute.raw_value;
  if (std::ranges::any_of(uri, needs_rewriting_in_uri)) {
    auto normalized = normalized_namespace_uri(attribute);
    if (!normalized) {
      return std::unexpected(std::move(normalized.error()));
    }
    uri = resolved_uris_.emplace_front(std::move(*normalized));
  }
  scope_.declare(prefix, uri);
  return {};
}

// Reads the attributes after the element name, declaring the namespaces among them in a frame of
// the element's own (opened only when it declares one); `close` becomes the offset of the '>' or
// '/' that ends the tag.
bool PullReader::read_namespace_declarations(std::size_t name_end, std::size_t& close,
                                             bool& declares) {
  AttributeReader attributes(text_.substr(name_end), name_end, DuplicateCheck::Off);
  while (true) {
    auto attribute = attributes.next();
    if (!attribute) {
      return fail(std::move(attribute.error()));
    }
    if (!*attribute) {
      break;
    }
    const std::string_view name = (*attribute)->name;
    if (!name.starts_with(kXmlns) || (name.size() > kXmlns.size() && name[kXmlns.size()] != ':')) {
      continue;
    }
    if (!declares) {
      scope_.open_element();
      declares = true;
    }
    if (auto declared = declare_namespace(**attribute); !declared) {
      return fail(std::move(declared.error()));
    }
  }
  close = name_end + attributes.position();
  return true;
}

void PullReader::close_namespace_frame() {
  scope_.close_element();
  default_namespace_ = scope_.resolve({});
}

bool PullReader::read_start_tag(Event& event) {
  const std::size_t name_start = pos_ + 1;
  const detail::ScannedName scanned = detail::scan_element_name(text_, name_start);
  const std::size_t name_end = scanned.end;
  if (name_end == name_start) {
    if (name_start == text_.size()) {
      return fail_unterminated("start tag");
    }
    return fail(name_start, fmt::format("invalid element name at byte {}", name_start));
  }
  // Declarations on the element apply to its own name, so they are read before it is resolved.
  std::size_t close = name_end;
  bool declares = false;
  if (close < text_.size() && text_[close] != '>' && text_[close] != '/' &&
      !read_namespace_declarations(name_end, close, declares)) {
    return false;
  }
  if (close == text_.size() || (text_[close] == '/' && close + 1 == text_.size())) {
    return fail_unterminated("start tag");
  }
  const bool empty = text_[close] == '/';
  if (empty && text_[close + 1] != '>') {
    return fail(close + 1, fmt::format("expected '>' after '/' at byte {}", close + 1));
  }
  // Each part is cut from the text and written once, the namespace first: a view live across
  // the call that resolves a prefix is kept in memory, and reading back a view that was just
  // written makes the processor wait for the write.
  const bool prefixed = scanned.colon != std::string_view::npos;
  const char* const data = text_.data();
  const std::string_view prefix(data + name_start, prefixed ? scanned.colon - name_start : 0);
  if (declares) {
    default_namespace_ = scope_.resolve({});
  }
  const std::optional<std::string_view> namespace_uri =
      prefixed ? scope_.resolve(prefix) : default_namespace_;
  const std::size_t local_start = prefixed ? scanned.colon + 1 : name_start;
  const std::string_view name(data + name_start, name_end - name_start);
  const std::string_view local_name(data + local_start, name_end - local_start);
  start_event(event, empty ? EventKind::EmptyTag : EventKind::StartTag, close + (empty ? 2 : 1));
  event.name = name;
  event.prefix = prefix;
  event.local_name = local_name;
  event.namespace_uri = namespace_uri;
  event.attribute_text = std::string_view(data + name_end, close - name_end);
  event.attribute_offset = name_end;
  if (!empty) {
    // Filled part by part for the same reason: handing the views to a constructor would take
    // their addresses and put them in memory first.
    OpenElement& open = open_elements_.emplace_back();
    open.name = name;
    open.namespace_uri = namespace_uri;
    open.prefix_size = prefix.size();
    open.local_start = local_start - name_start;
    open.declares_namespaces = declares;
  } else if (declares) {
    close_namespace_frame();
  }
  return true;
}

} // namespace quillmark::xml
