// The tokenizer: dispatch on the next byte, one scanner per kind of markup, namespace scopes.
#include "xml/pull_reader.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "xml/names.h"
#include "xml/references.h"

namespace quillmark::xml {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kDoctypeOpen = "<!DOCTYPE";
constexpr std::string_view kXmlnsPrefix = "xmlns:";

std::unexpected<Error> error_at(std::size_t offset, std::string description) {
  return std::unexpected(Error{offset, std::move(description)});
}

std::unexpected<Error> unterminated(std::string_view what, std::size_t start) {
  return error_at(start, fmt::format("unterminated {} starting at byte {}", what, start));
}

// The first '<' or '&' at or after `pos`, or the end of the text: two memchr runs beat a
// byte-by-byte loop on the long text runs of real documents.
std::size_t find_markup_or_reference(std::string_view text, std::size_t pos) {
  const char* begin = text.data() + pos;
  const std::size_t length = text.size() - pos;
  const void* less = std::memchr(begin, '<', length);
  const std::size_t text_length =
      less == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(less) - begin);
  const void* amp = std::memchr(begin, '&', text_length);
  return pos + (amp == nullptr ? text_length
                               : static_cast<std::size_t>(static_cast<const char*>(amp) - begin));
}

constexpr std::string_view kLineBreakAndTab = "\t\n\r";
constexpr std::string_view kUriCharactersToRewrite = "&\t\n\r";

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
    : text_(text), pos_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}

std::expected<std::optional<Event>, Error> PullReader::next() {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  if (pos_ >= text_.size()) {
    return std::nullopt;
  }
  auto event = read_event();
  if (!event) {
    failure_ = event.error();
    return std::unexpected(std::move(event.error()));
  }
  pos_ = event->end;
  return std::move(*event);
}

std::expected<Event, Error> PullReader::read_event() {
  switch (text_[pos_]) {
  case '<':
    return read_markup();
  case '&':
    return read_reference();
  default:
    return read_text();
  }
}

Event PullReader::make_event(EventKind kind, std::size_t end) const {
  Event event;
  event.kind = kind;
  event.begin = pos_;
  event.end = end;
  event.raw = text_.substr(pos_, end - pos_);
  return event;
}

std::expected<Event, Error> PullReader::read_text() {
  Event event = make_event(EventKind::Text, find_markup_or_reference(text_, pos_));
  event.content = event.raw;
  return event;
}

std::expected<Event, Error> PullReader::read_reference() {
  const std::size_t length = reference_length(text_, pos_);
  if (length == 0) {
    return error_at(pos_, stray_ampersand_description(pos_));
  }
  Event event = make_event(EventKind::Reference, pos_ + length);
  event.name = event.raw.substr(1, length - 2);
  return event;
}

std::expected<Event, Error> PullReader::read_markup() {
  const std::string_view rest = text_.substr(pos_);
  if (rest.starts_with(kCommentOpen)) {
    return read_comment();
  }
  if (rest.starts_with(kCDataOpen)) {
    return read_cdata();
  }
  if (rest.starts_with(kDoctypeOpen)) {
    return read_doctype();
  }
  if (rest.starts_with("<!")) {
    for (const std::string_view opener : {kCommentOpen, kCDataOpen, kDoctypeOpen}) {
      if (opener.starts_with(rest)) {
        return unterminated("markup", pos_);
      }
    }
    return error_at(pos_, fmt::format("unrecognized markup declaration at byte {}", pos_));
  }
  if (rest.starts_with("<?")) {
    return read_processing_instruction();
  }
  if (rest.starts_with("</")) {
    return read_end_tag();
  }
  return read_start_tag();
}

std::expected<Event, Error> PullReader::read_comment() {
  // Comments are not checked: "--" inside one is accepted, only "-->" ends it.
  const std::size_t content_start = pos_ + kCommentOpen.size();
  const std::size_t close = text_.find("-->", content_start);
  if (close == std::string_view::npos) {
    return unterminated("comment", pos_);
  }
  Event event = make_event(EventKind::Comment, close + 3);
  event.content = text_.substr(content_start, close - content_start);
  return event;
}

std::expected<Event, Error> PullReader::read_cdata() {
  const std::size_t content_start = pos_ + kCDataOpen.size();
  const std::size_t close = text_.find("]]>", content_start);
  if (close == std::string_view::npos) {
    return unterminated("CDATA section", pos_);
  }
  Event event = make_event(EventKind::CData, close + 3);
  event.content = text_.substr(content_start, close - content_start);
  return event;
}

std::expected<Event, Error> PullReader::read_doctype() {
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
      Event event = make_event(EventKind::Doctype, pos + 1);
      const std::size_t content_start = pos_ + kDoctypeOpen.size();
      event.content = text_.substr(content_start, pos - content_start);
      return event;
    } else if (bracket_depth > 0 && text_.substr(pos).starts_with(kCommentOpen)) {
      const std::size_t close = text_.find("-->", pos + kCommentOpen.size());
      skip_to = close == std::string_view::npos ? text_.size() : close + 3;
    } else if (bracket_depth > 0 && text_.substr(pos).starts_with("<?")) {
      const std::size_t close = text_.find("?>", pos + 2);
      skip_to = close == std::string_view::npos ? text_.size() : close + 2;
    }
    pos = skip_to;
  }
  return unterminated("DOCTYPE", pos_);
}

std::expected<Event, Error> PullReader::read_processing_instruction() {
  const std::size_t target_start = pos_ + 2;
  const std::size_t target_end = scan_name(text_, target_start);
  if (target_end == target_start && target_start < text_.size()) {
    return error_at(target_start,
                    fmt::format("invalid processing instruction target at byte {}", target_start));
  }
  const std::size_t close = text_.find("?>", target_end);
  if (close == std::string_view::npos) {
    return unterminated("processing instruction", pos_);
  }
  if (close != target_end && !is_xml_space(text_[target_end])) {
    return error_at(target_start,
                    fmt::format("invalid processing instruction target at byte {}", target_start));
  }
  const std::string_view target = text_.substr(target_start, target_end - target_start);
  Event event = make_event(
      target == "xml" ? EventKind::Declaration : EventKind::ProcessingInstruction, close + 2);
  event.name = target;
  const std::size_t data_start = skip_xml_space(text_.substr(0, close), target_end);
  event.content = text_.substr(data_start, close - data_start);
  return event;
}

void PullReader::resolve_element_name(Event& event) const {
  const QualifiedName parts = split_qualified_name(event.name);
  event.prefix = parts.prefix;
  event.local_name = parts.local_name;
  event.namespace_uri = scope_.resolve(parts.prefix);
}

std::expected<Event, Error> PullReader::read_end_tag() {
  const std::size_t name_start = pos_ + 2;
  const std::size_t name_end = scan_name(text_, name_start);
  if (name_end == name_start) {
    if (name_start == text_.size()) {
      return unterminated("end tag", pos_);
    }
    return error_at(name_start, fmt::format("invalid element name at byte {}", name_start));
  }
  const std::string_view name = text_.substr(name_start, name_end - name_start);
  const std::size_t close = skip_xml_space(text_, name_end);
  if (close == text_.size()) {
    return unterminated("end tag", pos_);
  }
  if (text_[close] != '>') {
    return error_at(close,
                    fmt::format("unexpected character in end tag </{} at byte {}", name, close));
  }
  if (open_elements_.empty()) {
    return error_at(
        pos_, fmt::format("unexpected end tag </{}> with no open element at byte {}", name, pos_));
  }
  if (open_elements_.back() != name) {
    return error_at(pos_,
                    fmt::format("mismatched end tag: expected </{}> but found </{}> at byte {}",
                                open_elements_.back(), name, pos_));
  }
  Event event = make_event(EventKind::EndTag, close + 1);
  event.name = name;
  // The end tag is resolved in its element's own scope, which closes with it.
  resolve_element_name(event);
  scope_.close_element();
  open_elements_.pop_back();
  return event;
}

std::expected<void, Error> PullReader::declare_namespace(const Attribute& attribute) {
  std::string_view prefix;
  if (attribute.name.starts_with(kXmlnsPrefix)) {
    prefix = attribute.name.substr(kXmlnsPrefix.size());
    // "xmlns:" with nothing after the colon names no prefix; it must not rebind the default.
    if (prefix.empty()) {
      return {};
    }
  } else if (attribute.name != "xmlns") {
    return {};
  }
  std::string_view uri = attribute.raw_value;
  if (uri.find_first_of(kUriCharactersToRewrite) != std::string_view::npos) {
    auto normalized = normalized_namespace_uri(attribute);
    if (!normalized) {
      return std::unexpected(std::move(normalized.error()));
    }
    uri = resolved_uris_.emplace_back(std::move(*normalized));
  }
  scope_.declare(prefix, uri);
  return {};
}

std::expected<Event, Error> PullReader::read_start_tag() {
  const std::size_t name_start = pos_ + 1;
  const std::size_t name_end = scan_name(text_, name_start);
  if (name_end == name_start) {
    if (name_start == text_.size()) {
      return unterminated("start tag", pos_);
    }
    return error_at(name_start, fmt::format("invalid element name at byte {}", name_start));
  }
  // Declarations on the element apply to its own name, so they are read before it is resolved.
  scope_.open_element();
  AttributeReader attributes(text_.substr(name_end), name_end, DuplicateCheck::Off);
  while (true) {
    auto attribute = attributes.next();
    if (!attribute) {
      return std::unexpected(std::move(attribute.error()));
    }
    if (!*attribute) {
      break;
    }
    if (auto declared = declare_namespace(**attribute); !declared) {
      return std::unexpected(std::move(declared.error()));
    }
  }
  const std::size_t close = name_end + attributes.position();
  if (close == text_.size() || (text_[close] == '/' && close + 1 == text_.size())) {
    return unterminated("start tag", pos_);
  }
  const bool empty = text_[close] == '/';
  if (empty && text_[close + 1] != '>') {
    return error_at(close + 1, fmt::format("expected '>' after '/' at byte {}", close + 1));
  }
  Event event =
      make_event(empty ? EventKind::EmptyTag : EventKind::StartTag, close + (empty ? 2 : 1));
  event.name = text_.substr(name_start, name_end - name_start);
  event.attribute_text = text_.substr(name_end, close - name_end);
  event.attribute_offset = name_end;
  resolve_element_name(event);
  if (empty) {
    scope_.close_element();
  } else {
    open_elements_.push_back(event.name);
  }
  return event;
}

} // namespace quillmark::xml
