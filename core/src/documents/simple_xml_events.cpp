// Turning tokenizer events into the six simple events.
#include "documents/simple_xml_events.h"

#include "documents/document_conventions.h"
#include "text/utf8.h"
#include "xml/references.h"

namespace quillmark::documents {

// Elements outside the namespace get no name, so every simple-event reader treats them as unknown.
std::optional<std::string_view> is_metadata_namespace_ref(const xml::Event& element) {
  if (!is_metadata_namespace(element)) {
    return std::nullopt;
  }
  return element.local_name;
}

std::expected<std::string, std::string> resolve_general_reference(std::string_view name) {
  std::string text;
  if (auto resolved = xml::resolve_reference(name, text); !resolved) {
    return std::unexpected(std::move(resolved.error().description));
  }
  return text;
}

// Both failures give "", so undecodable character data reads the same as empty text.
std::string xml_text_to_string(std::string_view raw) {
  if (!text::validate_utf8(raw)) {
    return {};
  }
  std::string text;
  if (!xml::append_unescaped(raw, 0, text)) {
    return {};
  }
  return text;
}

std::expected<SimpleEvent, std::string> SimpleEventReader::next() {
  SimpleEvent simple;
  // The failure is checked before end of input is reported, so a broken document never looks as if
  // it ended normally.
  if (!reader_.next_into(event_)) {
    if (const auto& failure = reader_.failure()) {
      return std::unexpected(reader_error_detail(reader_, text_, *failure));
    }
    simple.kind = SimpleEventKind::EndOfInput;
    // End of input is a zero-width event at the reader's final position.
    simple.begin = simple.end = reader_.position();
    return simple;
  }
  const xml::Event& raw = event_;
  simple.begin = raw.begin;
  simple.end = raw.end;
  switch (raw.kind) {
  case xml::EventKind::StartTag:
  case xml::EventKind::EmptyTag:
    simple.kind =
        raw.kind == xml::EventKind::StartTag ? SimpleEventKind::Start : SimpleEventKind::Empty;
    simple.name = is_metadata_namespace_ref(raw);
    break;
  // End tags carry no name; readers pair them with their start tags by depth.
  case xml::EventKind::EndTag:
    simple.kind = SimpleEventKind::End;
    break;
  case xml::EventKind::Text:
    simple.kind = SimpleEventKind::Text;
    simple.text = xml_text_to_string(raw.content);
    break;
  case xml::EventKind::CData:
    simple.kind = SimpleEventKind::Text;
    // Unlike `append_element_text`, which drops CDATA that is not UTF-8, this keeps it with
    // invalid bytes decoded lossily.
    simple.text = text::decode_utf8_lossy(raw.content);
    break;
  case xml::EventKind::Reference: {
    auto resolved = resolve_general_reference(raw.name);
    if (!resolved) {
      return std::unexpected(std::move(resolved.error()));
    }
    simple.kind = SimpleEventKind::Text;
    simple.text = std::move(*resolved);
    break;
  }
  // Every other tokenizer event stays `Other` and keeps only its byte range.
  default:
    break;
  }
  return simple;
}

void append_element_text(std::string& out, const xml::Event& event) {
  switch (event.kind) {
  case xml::EventKind::Text:
    out += xml_text_to_string(event.content);
    break;
  case xml::EventKind::Reference:
    // An unresolvable reference adds nothing here, whereas `next` fails the document on one.
    out += resolve_general_reference(event.name).value_or(std::string());
    break;
  case xml::EventKind::CData:
    // CDATA holds no references: its bytes are the text.
    if (text::validate_utf8(event.content)) {
      out += event.content;
    }
    break;
  default:
    break;
  }
}

} // namespace quillmark::documents
