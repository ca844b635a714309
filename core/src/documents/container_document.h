// Container documents, which hold many components of a type as child elements of one document
// (every custom label of a project in one CustomLabels file): reading their children, writing a
// new one, and merging chosen children into an existing one byte for byte.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_conventions.h"

namespace quillmark::documents {

// One child of a container, identified by (tag, full_name), compared byte for byte.
struct ContainerChildElement {
  // The local name of the child element.
  std::string tag;
  // The text of its fullName element, references resolved, line endings normalised, trimmed;
  // never empty.
  std::string full_name;
  // The child exactly as written, from the '<' of its start tag through the '>' of its end tag.
  std::string text;
  // The range of `text` (end exclusive) in the document after its leading byte-order marks.
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ContainerChildElement&, const ContainerChildElement&) = default;
};

struct ContainerChildren {
  bool root_seen = false;
  std::vector<ContainerChildElement> children;
};

// One child to merge into a target: its key and its element as taken from a source container
// (surrounding white space is ignored).
struct ContainerChildFragment {
  std::string tag;
  std::string full_name;
  std::string text;
};

// The children of a container text. Checks neither the root element nor refuses a DOCTYPE;
// `path` only fills errors.
std::expected<ContainerChildren, MetadataDocumentError>
parse_container_children(std::string_view text, const std::filesystem::path& path);

// The children only.
std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
container_children_of(std::string_view text, const std::filesystem::path& path);

// Validates the root (`root_element` in the Metadata API namespace, no DOCTYPE) before reading
// the children. A blank text has no children; any other text without an element is refused.
std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
read_container_document(std::string_view text, const std::filesystem::path& path,
                        std::string_view root_element);

// A new container holding the child texts in order, each trimmed; nothing is escaped.
std::string write_container_document(std::string_view root_element,
                                     const std::vector<std::string>& child_texts);

// The target with every fragment merged in: a child with the fragment's key is replaced, a new
// one goes after the last child of its tag, else before the first child whose tag sorts after
// it, else after the last child. Every other byte of the target stays as it was; a merge that
// would lose or add a child it did not mean to is refused whole, and so is one whose fragments
// name a key twice or name a key the target holds more than once.
std::expected<std::string, MetadataDocumentError>
merge_container_children(std::string_view target_text, std::string_view root_element,
                         const std::vector<ContainerChildFragment>& fragments,
                         const std::filesystem::path& path);

// The text with [start, end) replaced. The offsets come from reading the same text, so they lie
// on character boundaries with start <= end <= its length.
std::string splice_document_range(std::string_view text, std::size_t start, std::size_t end,
                                  std::string_view replacement);

} // namespace quillmark::documents
