// The shared reading and writing rules of Salesforce metadata documents.
#include "documents/document_conventions.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "documents/local_directory.h"
#include "documents/metadata_namespace.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/escape.h"
#include "xml/references.h"

namespace quillmark::documents {
namespace {

using metadata_types::MetadataTag;
using metadata_types::MetadataType;

constexpr std::string_view kCustomFieldRoot = "CustomField";
// The XML declaration that every document written by MetadataDocumentWriter starts with.
constexpr std::string_view kDeclarationLine = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kChildIndent = "    ";

std::unexpected<MetadataDocumentError> invalid(const std::filesystem::path& path,
                                               std::string detail) {
  return std::unexpected(MetadataDocumentError::invalid(path, std::move(detail)));
}

// "root element must be {}" unless the element is the expected root in the expected namespace.
std::expected<void, MetadataDocumentError> check_root_element(const xml::Event& element,
                                                              const std::filesystem::path& path,
                                                              std::string_view root_name,
                                                              std::string_view namespace_uri) {
  // Both the local name and the namespace must match; an element bound to no namespace never
  // passes.
  if (element.local_name == root_name && is_bound_to(element, namespace_uri)) {
    return {};
  }
  return invalid(path, fmt::format("root element must be {}", root_name));
}

// The element's local name when it is a wanted child: bound to the namespace and named in the
// wanted set.
template <typename IsWanted>
std::optional<std::string> is_wanted_child(const xml::Event& element,
                                           std::string_view namespace_uri,
                                           const IsWanted& is_wanted) {
  if (!is_bound_to(element, namespace_uri) || !is_wanted(element.local_name)) {
    return std::nullopt;
  }
  return std::string(element.local_name);
}

// The one pass behind both value readers; `is_wanted` tells whether a local name is wanted.
template <typename IsWanted>
std::expected<MetadataValues, MetadataDocumentError>
collect_values(std::string_view text, const std::filesystem::path& path, std::string_view root_name,
               std::string_view namespace_uri, const IsWanted& is_wanted) {
  // The one wanted element being read: its local name and its text so far.
  struct Capture {
    std::string name;
    std::string buffer;
  };
  MetadataValues values;
  std::optional<Capture> capture;
  std::size_t depth = 0;
  xml::PullReader reader(text);
  xml::Event event;
  while (reader.next_into(event)) {
    switch (event.kind) {
    case xml::EventKind::Doctype:
      return invalid(path, std::string(kDoctypeNotAllowed));
    case xml::EventKind::StartTag:
    case xml::EventKind::EmptyTag: {
      // Every element at depth 0 goes through the root check, and the first failure ends the read.
      if (depth == 0) {
        if (auto root = check_root_element(event, path, root_name, namespace_uri); !root) {
          return std::unexpected(std::move(root.error()));
        }
      } else if (depth == 1 && !capture) {
        // Checking the map first skips later duplicates without collecting their text.
        auto name = is_wanted_child(event, namespace_uri, is_wanted);
        if (name && !values.contains(*name)) {
          // An empty wanted element records an empty value.
          if (event.kind == xml::EventKind::EmptyTag) {
            values.emplace(std::move(*name), std::string());
          } else {
            capture = Capture{std::move(*name), {}};
          }
        }
      }
      // An empty tag has no end tag, so it leaves the depth unchanged.
      if (event.kind == xml::EventKind::StartTag) {
        ++depth;
      }
      break;
    }
    case xml::EventKind::EndTag:
      // A capture begins only at a direct child of the root, so it is recorded only when depth
      // falls back to 1. Text in nested elements is kept along the way: <label>A<b>x</b>B</label>
      // gives "AxB".
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && capture) {
        // The stored value has its line endings unified and is trimmed.
        values.emplace(std::move(capture->name), normalize_line_endings(capture->buffer));
        capture.reset();
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      if (capture) {
        capture->buffer += event.content;
      }
      break;
    case xml::EventKind::Reference:
      // Outside a wanted element a reference is never looked at, whatever it names.
      if (capture) {
        if (auto resolved = resolve_entity_reference(event.name, capture->buffer, path);
            !resolved) {
          return std::unexpected(std::move(resolved.error()));
        }
      }
      break;
    case xml::EventKind::Comment:
    case xml::EventKind::Declaration:
    case xml::EventKind::ProcessingInstruction:
      break;
    }
  }
  if (const auto& failure = reader.failure()) {
    return invalid(path, reader_error_detail(reader, text, *failure));
  }
  // A cut-off file (a partial write, a truncated checkout) would otherwise read as a document
  // whose later elements are simply absent.
  if (depth != 0) {
    return invalid(path, std::string(kNotProperlyClosed));
  }
  return values;
}

} // namespace

// The three factories each fill one kind of error: Io, Invalid or Unsupported.
MetadataDocumentError MetadataDocumentError::io(std::string_view message, platform::OsError cause) {
  return {Io{std::string(message), cause}};
}

MetadataDocumentError MetadataDocumentError::invalid(std::filesystem::path path,
                                                     std::string detail) {
  return {Invalid{std::move(path), std::move(detail)}};
}

MetadataDocumentError MetadataDocumentError::unsupported(std::string message) {
  return {Unsupported{std::move(message)}};
}

// Only Invalid errors get the prefix, with the path decoded lossily so any bytes can be shown; Io
// and Unsupported errors return their message unchanged.
std::string invalid_custom_field_error(const MetadataDocumentError& error) {
  if (const auto* problem = std::get_if<MetadataDocumentError::Invalid>(&error.error)) {
    return fmt::format("Invalid custom field metadata in {}: {}",
                       text::decode_utf8_lossy(problem->path.native()), problem->detail);
  }
  if (const auto* io = std::get_if<MetadataDocumentError::Io>(&error.error)) {
    return io->message;
  }
  return std::get<MetadataDocumentError::Unsupported>(error.error).message;
}

std::expected<MetadataValues, MetadataDocumentError>
read_metadata_values(std::string_view text, const std::filesystem::path& path,
                     std::string_view root_name, std::string_view namespace_uri,
                     const WantedNames& wanted) {
  // An empty wanted set collects nothing and just validates the document, which is how
  // check_component_document uses it.
  return collect_values(text, path, root_name, namespace_uri,
                        [&wanted](std::string_view name) { return wanted.contains(name); });
}

std::expected<MetadataValues, MetadataDocumentError>
read_custom_field_document(std::string_view text, const std::filesystem::path& path,
                           std::span<const std::string_view> wanted) {
  // The wanted names are scanned linearly, which suits a short list of names.
  return collect_values(text, path, kCustomFieldRoot, MetadataNamespace,
                        [wanted](std::string_view name) {
                          return std::find(wanted.begin(), wanted.end(), name) != wanted.end();
                        });
}

std::expected<void, MetadataDocumentError> check_utf8(std::string_view bytes,
                                                      const std::filesystem::path& path) {
  if (auto valid = text::validate_utf8(bytes); !valid) {
    return invalid(path, fmt::format("metadata is not valid UTF-8: {}",
                                     text::describe_utf8_error(valid.error())));
  }
  return {};
}

std::expected<std::string, MetadataDocumentError>
read_component_document(const std::filesystem::path& path, std::string_view root_name,
                        std::string_view namespace_uri) {
  // A file that cannot be read becomes an Io error with the operating system's cause attached.
  auto text = read_regular_file(path);
  if (!text) {
    return std::unexpected(MetadataDocumentError::io(kCouldNotReadComponentMetadata, text.error()));
  }
  if (auto checked = check_component_document(*text, path, root_name, namespace_uri); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::move(*text);
}

std::expected<void, MetadataDocumentError>
check_component_document(std::string_view text, const std::filesystem::path& path,
                         std::string_view root_name, std::string_view namespace_uri) {
  // UTF-8 is checked before parsing, so a file with bad bytes reports the encoding fault and not a
  // parse error.
  if (auto utf8 = check_utf8(text, path); !utf8) {
    return utf8;
  }
  if (auto checked = read_metadata_values(text, path, root_name, namespace_uri, {}); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return {};
}

// Product bundles and constraint models have their own namespaces; every other type uses the
// Metadata API namespace.
std::string_view document_namespace(MetadataType type) {
  switch (type.tag()) {
  case MetadataTag::ProductBundle:
    return kProductBundleNamespace;
  case MetadataTag::ConstraintModel:
    return kConstraintModelNamespace;
  default:
    return MetadataNamespace;
  }
}

std::expected<domain::ComponentSnapshot, MetadataDocumentError>
read_typed_component_document(std::string_view name, MetadataType type,
                              const std::filesystem::path& path, std::string_view root_name) {
  // The snapshot holds the file's bytes as read, only after they pass the checks.
  auto text = read_component_document(path, root_name, document_namespace(type));
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  return domain::ComponentSnapshot{
      .key = {type, std::string(name)}, .path = path, .metadata = std::move(*text)};
}

std::expected<domain::ComponentSnapshot, MetadataDocumentError>
typed_component_from_text(std::string_view name, MetadataType type,
                          const std::filesystem::path& path, std::string text,
                          std::string_view root_name) {
  // The same checks as read_typed_component_document, applied to text that is already in memory.
  if (auto checked = check_component_document(text, path, root_name, document_namespace(type));
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return domain::ComponentSnapshot{
      .key = {type, std::string(name)}, .path = path, .metadata = std::move(text)};
}

// A CR LF pair or a lone CR each become one LF, and the result is trimmed: "a\r\nb\rc " becomes
// "a\nb\nc".
std::string normalize_line_endings(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      unified += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      // The line feed of the pair is copied on the next turn.
    } else {
      unified += '\n';
    }
  }
  return std::string(text::trim_white_space(unified));
}

std::expected<void, MetadataDocumentError>
resolve_entity_reference(std::string_view name, std::string& buffer,
                         const std::filesystem::path& path) {
  // An unknown entity fails with the resolver's description, tied to this path.
  if (auto resolved = xml::resolve_reference(name, buffer); !resolved) {
    return invalid(path, std::move(resolved.error().description));
  }
  return {};
}

bool is_bound_to(const xml::Event& element, std::string_view namespace_uri) {
  return element.namespace_uri && *element.namespace_uri == namespace_uri;
}

bool is_metadata_namespace(const xml::Event& element) {
  return is_bound_to(element, MetadataNamespace);
}

std::string reader_error_detail(const xml::PullReader& reader, std::string_view text,
                                const xml::Error& error) {
  // A failure at depth 0 on text starting with "</" is reported as a document that is not properly
  // closed; any other failure keeps the reader's own words.
  if (reader.depth() == 0 && error.offset < text.size() &&
      text.substr(error.offset).starts_with("</")) {
    return std::string(kNotProperlyClosed);
  }
  return error.description;
}

// Starts with the declaration and a root start tag that binds the Metadata API namespace as the
// default. Children are added by element or block, and finish adds the closing tag.
MetadataDocumentWriter::MetadataDocumentWriter(std::string_view root_name)
    : root_name_(root_name), text_(kDeclarationLine) {
  text_ += fmt::format("<{} xmlns=\"{}\">\n", root_name, MetadataNamespace);
}

MetadataDocumentWriter& MetadataDocumentWriter::element(std::string_view name,
                                                        std::string_view value) {
  // The value is escaped, but the element name is written as given.
  text_ += kChildIndent;
  text_ += fmt::format("<{}>", name);
  xml::append_escaped_xml_text(text_, value);
  text_ += fmt::format("</{}>\n", name);
  return *this;
}

// The block is written as given, with no escaping, so it must already be well-formed XML.
MetadataDocumentWriter& MetadataDocumentWriter::block(std::string_view text) {
  text_ += kChildIndent;
  text_ += text;
  text_ += '\n';
  return *this;
}

// Returns a copy with the root closed and leaves `text_` unchanged, so finish can be called more
// than once.
std::string MetadataDocumentWriter::finish() const {
  return text_ + fmt::format("</{}>\n", root_name_);
}

} // namespace quillmark::documents
