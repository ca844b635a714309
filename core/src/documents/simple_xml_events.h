// The document as six simple events, for readers that only follow elements and their text:
// element names in the Metadata API namespace, text with every reference resolved.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xml/event.h"
#include "xml/pull_reader.h"

namespace quillmark::documents {

enum class SimpleEventKind { Start, Empty, Text, End, EndOfInput, Other };

struct SimpleEvent {
  SimpleEventKind kind = SimpleEventKind::Other;
  // Start and empty: the local name when the element is bound to the Metadata API namespace.
  std::optional<std::string_view> name;
  // Text: character data, a CDATA section or a resolved reference.
  std::string text;
  // The event's bytes in the text handed to the reader.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Comments, declarations, processing instructions and DOCTYPE come as `Other`. A failure
// carries one message: the tokenizer's description, or the message of a reference.
class SimpleEventReader {
 public:
  explicit SimpleEventReader(std::string_view text) : text_(text), reader_(text) {}

  std::expected<SimpleEvent, std::string> next();

 private:
  std::string_view text_;
  xml::PullReader reader_;
  xml::Event event_;
};

// The local name of an element bound to the Metadata API namespace; none for any other.
std::optional<std::string_view> is_metadata_namespace_ref(const xml::Event& element);

// The text of one entity or character reference (its name without '&' and ';'), or the message
// of an unknown entity or a character reference that names no character.
std::expected<std::string, std::string> resolve_general_reference(std::string_view name);

// Character data decoded and unescaped; empty when it is not UTF-8 or cannot be unescaped.
std::string xml_text_to_string(std::string_view raw);

// Appends what a text, reference or CDATA event adds to its element's text: text unescaped, a
// reference resolved (nothing for one that names no character), CDATA bytes as they are when
// UTF-8. Any other event adds nothing.
void append_element_text(std::string& out, const xml::Event& event);

} // namespace quillmark::documents
