// The shared reading loop of the Revenue Cloud documents and their attribute lookups.
#include "revenue_documents/document_reader.h"

#include <fmt/format.h>

#include "text/utf8.h"
#include "xml/control_characters.h"
#include "xml/local_xml_name.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::revenue_documents {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNotClosed = "document is not properly closed";

std::unexpected<DocumentReadError> fail(std::string message) {
  return std::unexpected(DocumentReadError{std::move(message)});
}

std::unexpected<DocumentReadError> attribute_fault(const xml::Error& error) {
  return fail(fmt::format("attribute: {}", error.description));
}

std::string_view attribute_local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::expected<void, DocumentReadError> check_utf8(std::string_view bytes, std::size_t offset) {
  if (auto valid = text::validate_utf8(bytes); !valid) {
    text::Utf8Error error = valid.error();
    error.valid_up_to += offset;
    return fail(fmt::format("text: {}", text::describe_utf8_error(error)));
  }
  return {};
}

// The document's own bytes are checked before the read, so a forbidden control character in a
// resolved text can only have come from a character reference; `what` names where it stood.
std::unexpected<DocumentReadError> referenced_control(std::string_view what, char control) {
  return fail(fmt::format("{} names U+{:04X}, which is not allowed", what,
                          static_cast<unsigned char>(control)));
}

class DocumentReading {
 public:
  DocumentReading(const DocumentFormat& format, DocumentBuilder& builder)
      : format_(format), builder_(builder) {}

  std::expected<void, DocumentReadError> read(std::string_view text);

 private:
  std::expected<void, DocumentReadError> on_element(const xml::Event& element);
  std::expected<void, DocumentReadError> on_end();
  std::expected<void, DocumentReadError> on_text(const xml::Event& event);
  std::span<const std::string> parents() const { return std::span(open_).subspan(1); }

  const DocumentFormat& format_;
  DocumentBuilder& builder_;
  // Local names of the open elements, the root first.
  std::vector<std::string> open_;
  std::string buffer_;
  bool root_seen_ = false;
};

std::expected<void, DocumentReadError> DocumentReading::read(std::string_view text) {
  // A document passed through several editors can carry more than one mark; the tokenizer skips
  // only one.
  while (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // No XML document holds them, and neither writer could have written one from what a read
  // gives back.
  if (auto fault = xml::forbidden_control_fault(text)) {
    return fail(std::move(fault->description));
  }
  xml::PullReader reader(text);
  xml::Event current;
  while (true) {
    // The tokenizer refuses an end tag with nothing open in its own words; these documents call
    // that an unclosed document, like input that ends inside an element.
    if (open_.empty() && text.substr(reader.position()).starts_with("</")) {
      return fail(std::string{kNotClosed});
    }
    if (!reader.next_into(current)) {
      break;
    }
    std::expected<void, DocumentReadError> handled;
    switch (current.kind) {
    case xml::EventKind::StartTag:
    case xml::EventKind::EmptyTag:
      handled = on_element(current);
      break;
    case xml::EventKind::EndTag:
      handled = on_end();
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Reference:
      handled = on_text(current);
      break;
    case xml::EventKind::Doctype:
      return fail("doctype is not allowed");
    case xml::EventKind::Comment:
    case xml::EventKind::Declaration:
    case xml::EventKind::ProcessingInstruction:
      // Neither end nor clear the buffer: a comment inside a text does not split it.
      break;
    }
    if (!handled) {
      return handled;
    }
  }
  if (const auto& failure = reader.failure()) {
    return fail(failure->description);
  }
  if (!root_seen_) {
    return fail("document has no root element");
  }
  if (!open_.empty()) {
    return fail(std::string{kNotClosed});
  }
  return {};
}

std::expected<void, DocumentReadError> DocumentReading::on_element(const xml::Event& element) {
  std::string name = xml::local_xml_name(element);
  const bool in_namespace = element.namespace_uri == format_.namespace_uri;
  if (open_.empty()) {
    // After the root has closed, a further root continues the same document.
    if (name != format_.root_name || !in_namespace) {
      return fail(fmt::format("root element must be {} in the {} namespace", format_.root_name,
                              format_.label));
    }
    root_seen_ = true;
  } else {
    if (!in_namespace) {
      return fail(fmt::format("<{}> is outside the {} namespace", name, format_.label));
    }
    if (auto begun = builder_.begin_element(ElementPlace{parents(), name}, element); !begun) {
      return begun;
    }
  }
  if (element.kind == xml::EventKind::StartTag) {
    open_.push_back(std::move(name));
  }
  buffer_.clear();
  return {};
}

std::expected<void, DocumentReadError> DocumentReading::on_end() {
  if (open_.empty()) {
    return fail(std::string{kNotClosed});
  }
  const std::string name = std::move(open_.back());
  open_.pop_back();
  std::expected<void, DocumentReadError> ended;
  if (!open_.empty()) {
    ended = builder_.end_element(ElementPlace{parents(), name}, buffer_);
  }
  buffer_.clear();
  return ended;
}

std::expected<void, DocumentReadError> DocumentReading::on_text(const xml::Event& event) {
  switch (event.kind) {
  case xml::EventKind::Reference: {
    const std::size_t resolved_from = buffer_.size();
    if (auto resolved = xml::resolve_reference(event.name, buffer_); !resolved) {
      // An unknown entity is the tokenizer's own fault text; a bad character reference is a
      // fault of the text.
      if (resolved.error().problem == xml::ReferenceProblem::UnknownEntity) {
        return fail(std::move(resolved.error().description));
      }
      return fail(fmt::format("text: {}", resolved.error().description));
    }
    if (const auto control =
            xml::find_forbidden_control(std::string_view(buffer_).substr(resolved_from))) {
      return referenced_control(fmt::format("text: character reference &{};", event.name),
                                buffer_[resolved_from + *control]);
    }
    return {};
  }
  case xml::EventKind::CData: {
    // CDATA is taken literally: only its encoding is checked.
    const auto offset = static_cast<std::size_t>(event.content.data() - event.raw.data());
    if (auto valid = check_utf8(event.content, event.begin + offset); !valid) {
      return valid;
    }
    buffer_.append(event.content);
    return {};
  }
  default:
    return decode_document_text(event.content, event.begin, buffer_);
  }
}

std::expected<std::string, DocumentReadError> attribute_value(const xml::Attribute& attribute) {
  auto value = attribute.value();
  if (!value) {
    return attribute_fault(value.error());
  }
  if (const auto control = xml::find_forbidden_control(*value)) {
    return referenced_control(fmt::format("attribute: the value of '{}'", attribute.name),
                              (*value)[*control]);
  }
  return std::move(*value);
}

// Calls `visit` with the local name of each attribute and the attribute, in document order, until
// it answers true. Syntax faults and repeated names are checked only as far as the walk goes.
template <typename Visit>
std::expected<void, DocumentReadError> walk_attributes(const xml::Event& element, Visit visit) {
  xml::AttributeReader attributes = element.attributes(xml::DuplicateCheck::On);
  while (true) {
    auto attribute = attributes.next();
    if (!attribute) {
      return attribute_fault(attribute.error());
    }
    if (!*attribute) {
      return {};
    }
    const std::expected<bool, DocumentReadError> done =
        visit(attribute_local_name((*attribute)->name), **attribute);
    if (!done) {
      return std::unexpected(done.error());
    }
    if (*done) {
      return {};
    }
  }
}

} // namespace

std::expected<void, DocumentReadError>
read_document(std::string_view text, const DocumentFormat& format, DocumentBuilder& builder) {
  return DocumentReading(format, builder).read(text);
}

DocumentReadError not_expected(std::string_view name) {
  return DocumentReadError{fmt::format("<{}> is not expected in this document", name)};
}

std::expected<std::optional<std::string>, DocumentReadError>
find_document_attribute(const xml::Event& element, std::string_view name) {
  std::optional<std::string> found;
  auto walked = walk_attributes(element,
                                [&](std::string_view local_name, const xml::Attribute& attribute)
                                    -> std::expected<bool, DocumentReadError> {
                                  if (local_name != name) {
                                    return false;
                                  }
                                  auto value = attribute_value(attribute);
                                  if (!value) {
                                    return std::unexpected(std::move(value.error()));
                                  }
                                  found = std::move(*value);
                                  return true;
                                });
  if (!walked) {
    return std::unexpected(std::move(walked.error()));
  }
  return found;
}

std::expected<std::string, DocumentReadError>
required_document_attribute(const xml::Event& element, std::string_view element_name,
                            std::string_view attribute_name) {
  auto found = find_document_attribute(element, attribute_name);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if (!*found) {
    return fail(fmt::format("<{}> has no '{}' attribute", element_name, attribute_name));
  }
  return std::move(**found);
}

std::expected<std::vector<DocumentAttribute>, DocumentReadError>
read_document_attributes(const xml::Event& element) {
  std::vector<DocumentAttribute> read;
  auto walked = walk_attributes(
      element,
      [&](std::string_view local_name,
          const xml::Attribute& attribute) -> std::expected<bool, DocumentReadError> {
        auto value = attribute_value(attribute);
        if (!value) {
          return std::unexpected(std::move(value.error()));
        }
        read.push_back({std::string(attribute.name), std::string(local_name), std::move(*value)});
        return false;
      });
  if (!walked) {
    return std::unexpected(std::move(walked.error()));
  }
  return read;
}

std::expected<void, DocumentReadError> decode_document_text(std::string_view bytes,
                                                            std::size_t offset, std::string& out) {
  if (auto valid = check_utf8(bytes, offset); !valid) {
    return valid;
  }
  if (auto unescaped = xml::append_unescaped(bytes, offset, out); !unescaped) {
    return fail(fmt::format("text: {}", unescaped.error().description));
  }
  return {};
}

} // namespace quillmark::revenue_documents
