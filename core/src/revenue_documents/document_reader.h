// The reading rules that the product-bundle and constraint-model readers share: one pass of the
// pull tokenizer with a stack of open names and one text buffer, the format deciding what each
// element means.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "revenue_documents/document_conventions.h"
#include "xml/event.h"

namespace quillmark::revenue_documents {

struct DocumentFormat {
  std::string_view root_name;
  std::string_view namespace_uri;
  // "product bundle" or "constraint model", as the failure texts name the format.
  std::string_view label;
};

// Where an element stands: the local names of the open elements below the root, then its own.
struct ElementPlace {
  std::span<const std::string> parents;
  std::string_view name;
};

// The format's side of a read.
class DocumentBuilder {
 public:
  virtual ~DocumentBuilder() = default;
  // A start or empty element below the root, already known to be in the format's namespace.
  // Reads the element's attributes; a place the format does not allow fails with
  // `not_expected`.
  virtual std::expected<void, DocumentReadError> begin_element(const ElementPlace& place,
                                                               const xml::Event& element) = 0;
  // The end of an element below the root, with the text collected since its start tag or its
  // last child's end tag, untrimmed; the builder may move it away.
  virtual std::expected<void, DocumentReadError> end_element(const ElementPlace& place,
                                                             std::string& text) = 0;
};

// Leading U+FEFF characters are skipped. Fails on the first fault with the shared texts: the
// tokenizer's own description, "doctype is not allowed", "root element must be {root} in the
// {label} namespace", "<{name}> is outside the {label} namespace", "text: {}", "document is not
// properly closed", "document has no root element", or the builder's text.
std::expected<void, DocumentReadError>
read_document(std::string_view text, const DocumentFormat& format, DocumentBuilder& builder);

// "<{name}> is not expected in this document".
DocumentReadError not_expected(std::string_view name);

// The value of the first attribute whose local name (after the last colon) is `name`, references
// resolved; nothing when there is none. Attributes are checked for syntax and repeated names up
// to the match (all of them when none matches): a fault is "attribute: {}".
std::expected<std::optional<std::string>, DocumentReadError>
find_document_attribute(const xml::Event& element, std::string_view name);

// As `find_document_attribute`; absent is "<{element_name}> has no '{attribute_name}' attribute".
std::expected<std::string, DocumentReadError>
required_document_attribute(const xml::Event& element, std::string_view element_name,
                            std::string_view attribute_name);

struct DocumentAttribute {
  // As written, prefix and all.
  std::string qualified_name;
  // After the last colon.
  std::string local_name;
  // References resolved.
  std::string value;
};

// Every attribute in document order, with the faults of `find_document_attribute`.
std::expected<std::vector<DocumentAttribute>, DocumentReadError>
read_document_attributes(const xml::Event& element);

// Appends one text piece after checking it is UTF-8 and resolving its references; `offset` is
// where the piece starts in the document. Either fault is "text: {}".
std::expected<void, DocumentReadError> decode_document_text(std::string_view bytes,
                                                            std::size_t offset, std::string& out);

} // namespace quillmark::revenue_documents
