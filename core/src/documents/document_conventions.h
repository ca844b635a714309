// The one contract of every Salesforce metadata document reader and writer: what XML is
// accepted and with what words the rest is refused, how elements are matched (local name plus
// resolved namespace), how an element's text is assembled and normalised, and the shape of a
// document written from scratch.
//
// Every reader runs on the pull tokenizer of xml/. Failures are values; no input makes these
// functions throw.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "domain/component_snapshot.h"
#include "metadata_types/metadata_type.h"
#include "platform/os_error.h"
#include "xml/error.h"
#include "xml/event.h"
#include "xml/pull_reader.h"

namespace quillmark::documents {

// The system's own document namespaces of the two Revenue Cloud document types.
inline constexpr std::string_view kProductBundleNamespace =
    "urn:tideloom:revenue-cloud:product-bundle";
inline constexpr std::string_view kConstraintModelNamespace =
    "urn:tideloom:revenue-cloud:constraint-model";

inline constexpr std::string_view kCouldNotReadComponentMetadata =
    "Could not read component metadata";

// The reader texts that callers and tests compare against.
inline constexpr std::string_view kDoctypeNotAllowed = "doctype is not allowed";
// Input that ends with elements still open, or closes one more element than it opened: either
// way the document is cut off or broken and what it says cannot be taken as whole.
inline constexpr std::string_view kNotProperlyClosed = "document is not properly closed";

// The error of every metadata document reader and local source listing.
struct MetadataDocumentError {
  // A file or folder could not be read: a fixed text naming what, and the operating-system
  // error (not part of the display text).
  struct Io {
    std::string message;
    platform::OsError cause;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The document breaks the reading rules: the path the caller gave, and what is wrong.
  struct Invalid {
    std::filesystem::path path;
    std::string detail;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // A listing was asked for a type it does not serve: the sentence alone.
  struct Unsupported {
    std::string message;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };

  std::variant<Io, Invalid, Unsupported> error;

  static MetadataDocumentError io(std::string_view message, platform::OsError cause);
  static MetadataDocumentError invalid(std::filesystem::path path, std::string detail);
  static MetadataDocumentError unsupported(std::string message);

  friend bool operator==(const MetadataDocumentError&, const MetadataDocumentError&) = default;
};

// What every local source listing returns: the components found, or the first failure.
using LocalComponents =
    std::expected<std::vector<domain::ComponentSnapshot>, MetadataDocumentError>;

// The display text: `Io` and `Unsupported` their message alone; `Invalid`
// "Invalid custom field metadata in {path}: {detail}" for every document kind (flows, objects,
// Apex and bundles included), the path with undecodable bytes shown as U+FFFD.
std::string invalid_custom_field_error(const MetadataDocumentError& error);

// Element name to its normalised text, for the wanted top-level elements that occur; a name
// that occurs twice keeps its first value.
using MetadataValues = std::unordered_map<std::string, std::string>;
// Borrowed names; empty makes a reader a pure check of the document.
using WantedNames = std::unordered_set<std::string_view>;

// Checks that every top-level element is `root_name` bound to `namespace_uri`, and collects the
// text of the wanted children of the root. `path` is used only in errors. Every failure is
// `Invalid`. A document without any element gives an empty map.
std::expected<MetadataValues, MetadataDocumentError>
read_metadata_values(std::string_view text, const std::filesystem::path& path,
                     std::string_view root_name, std::string_view namespace_uri,
                     const WantedNames& wanted);

// `read_metadata_values` fixed to a CustomField root in the Metadata API namespace, the wanted
// names given as a list.
std::expected<MetadataValues, MetadataDocumentError>
read_custom_field_document(std::string_view text, const std::filesystem::path& path,
                           std::span<const std::string_view> wanted);

// "metadata is not valid UTF-8: {}" naming the first bad sequence, as `Invalid` for `path`.
std::expected<void, MetadataDocumentError> check_utf8(std::string_view bytes,
                                                      const std::filesystem::path& path);

// Reads a whole component file (without following a link at its last component), checks it is
// UTF-8 and that its root is `root_name` in `namespace_uri`, and returns the text exactly as
// read. A file that cannot be read is `Io` "Could not read component metadata".
std::expected<std::string, MetadataDocumentError>
read_component_document(const std::filesystem::path& path, std::string_view root_name,
                        std::string_view namespace_uri);

// The checks of `read_component_document` on a text already read whole.
std::expected<void, MetadataDocumentError>
check_component_document(std::string_view text, const std::filesystem::path& path,
                         std::string_view root_name, std::string_view namespace_uri);

// The namespace a type's documents bind their root to: the system's own for ProductBundle and
// ConstraintModel, the Metadata API namespace for every other type.
std::string_view document_namespace(metadata_types::MetadataType type);

// One whole component document as a snapshot: the key (name, type), the path, the document
// text; no values, body or bundle files. The root must be `root_name` in the type's namespace.
std::expected<domain::ComponentSnapshot, MetadataDocumentError>
read_typed_component_document(std::string_view name, metadata_types::MetadataType type,
                              const std::filesystem::path& path, std::string_view root_name);

// The same for a document already read whole (checked for UTF-8 here too).
std::expected<domain::ComponentSnapshot, MetadataDocumentError>
typed_component_from_text(std::string_view name, metadata_types::MetadataType type,
                          const std::filesystem::path& path, std::string text,
                          std::string_view root_name);

// CR LF and then lone CR become LF; Unicode white space is trimmed from both ends.
std::string normalize_line_endings(std::string_view text);

// Appends the character of one reference (its name between '&' and ';'): a character reference
// or one of lt, gt, amp, apos, quot. Anything else is `Invalid` for `path`: "unknown entity:
// {name}", or the tokenizer's description of a bad character reference.
std::expected<void, MetadataDocumentError>
resolve_entity_reference(std::string_view name, std::string& buffer,
                         const std::filesystem::path& path);

// The namespace test: the element's prefix (or the default namespace in scope) resolves to
// exactly `namespace_uri`. An unbound prefix or no default namespace is not bound.
bool is_bound_to(const xml::Event& element, std::string_view namespace_uri);
bool is_metadata_namespace(const xml::Event& element);

// The detail of a tokenizer failure as the readers show it: the tokenizer's own description,
// except that an end tag with no element open reads as "document is not properly closed".
std::string reader_error_detail(const xml::PullReader& reader, std::string_view text,
                                const xml::Error& error);

// --- Writing a document from scratch.

// Builds a whole metadata document: the declaration line, the root bound to the Metadata API
// namespace, one line per child indented by four spaces, and the closing root tag, every line
// ended by a line feed. Values are escaped with the five escapes, nothing else.
class MetadataDocumentWriter {
 public:
  explicit MetadataDocumentWriter(std::string_view root_name);

  // "    <name>escaped value</name>"
  MetadataDocumentWriter& element(std::string_view name, std::string_view value);
  // "    " + a block copied from another document as it stood.
  MetadataDocumentWriter& block(std::string_view text);
  // The document so far, closed by "</root>".
  std::string finish() const;

 private:
  std::string root_name_;
  std::string text_;
};

} // namespace quillmark::documents
