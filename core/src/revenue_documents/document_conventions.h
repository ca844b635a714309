// What the product-bundle and constraint-model documents share: namespaces, the read error, the
// open field map, and the escaping and line helpers of their writers.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillmark::revenue_documents {

inline constexpr std::string_view kProductBundleNamespace =
    "urn:tideloom:revenue-cloud:product-bundle";
inline constexpr std::string_view kConstraintModelNamespace =
    "urn:tideloom:revenue-cloud:constraint-model";

// Why a document could not be read. The text starts in lower case (or with an element name in
// angle brackets) and has no full stop, so callers can embed it in their own sentences.
struct DocumentReadError {
  std::string message;

  friend bool operator==(const DocumentReadError&, const DocumentReadError&) = default;
};

// Field API name to value, kept in byte order of the names.
using FieldMap = std::map<std::string, std::string>;

// Element content: & < > become &amp; &lt; &gt;; quotes and apostrophes stay.
std::string escape_document_text(std::string_view text);
// Attribute values: as element content, and " becomes &quot;.
std::string escape_document_attribute(std::string_view text);
void append_document_text(std::string& out, std::string_view text);
void append_document_attribute(std::string& out, std::string_view text);

// ` name="value"` with the value escaped for an attribute.
void write_attribute(std::string& out, std::string_view name, std::string_view value);
// ` name="value"` when the value is present; nothing otherwise.
void write_optional_attribute(std::string& out, std::string_view name,
                              const std::optional<std::string>& value);

// One line per entry at 4 × `level` blanks: <key>value</key>. Keys are field API names and are
// written as they are; an empty value still gets a start and an end tag.
void write_field_lines(std::string& out, const FieldMap& fields, std::size_t level);

// A CDATA section that carries any text: each "]]>" is split across two sections, which a reader
// that joins adjacent sections puts back together.
std::string wrap_cdata(std::string_view text);
void append_cdata(std::string& out, std::string_view text);

// 4 × `level` blanks.
void append_indent(std::string& out, std::size_t level);

// One line at `level`: <name>, the text escaped as element content or wrapped as CDATA, </name>.
void write_text_line(std::string& out, std::size_t level, std::string_view name,
                     std::string_view text);
void write_cdata_line(std::string& out, std::size_t level, std::string_view name,
                      std::string_view text);
// The start of a line at `level` opening an element whose attributes follow: "<name".
void open_element_line(std::string& out, std::size_t level, std::string_view name);
// One line at `level` holding `markup` as it is (a start or end tag).
void write_markup_line(std::string& out, std::size_t level, std::string_view markup);

// The declaration line and `<{root} xmlns="{namespace}">` with its line feed.
void append_document_start(std::string& out, std::string_view root, std::string_view ns);

// Names found by a plain text scan, without an XML parse: the text is cut at every `opening`; of
// each piece after the first, the part before its first `closing` (the whole piece when there is
// none) is taken unless empty, and the writers' escaping is undone (&quot;, &lt;, &gt; and, last,
// &amp;, so an escaped ampersand never forms a new reference).
std::set<std::string> scan_document_names(std::string_view text, std::string_view opening,
                                          std::string_view closing);

} // namespace quillmark::revenue_documents
