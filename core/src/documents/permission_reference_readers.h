// The components a Profile or PermissionSet document refers to, block by block with the exact
// bytes of each block, so that a block naming something the target lacks can be cut out while
// every other byte stays as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documents/simple_xml_events.h"

namespace quillmark::documents {

// What a reference points at; kinds order by their value.
enum class PermissionReferenceKind {
  Field,
  Object,
  ApexClass,
  ApexPage,
  Tab,
  RecordType,
  Layout,
  Application,
  CustomPermission,
  Flow,
  CustomMetadataType,
  CustomSetting,
};

// One reference element inside a section, and the kind its text names.
struct PermissionReferenceElement {
  std::string_view element;
  PermissionReferenceKind kind;
};

// A direct child of the document's root that names components.
struct PermissionReferenceSection {
  std::string_view section;
  PermissionReferenceElement reference;
  // Only layout assignments name a second component, the record type.
  std::optional<PermissionReferenceElement> second_reference;
};

struct PermissionReference {
  PermissionReferenceKind kind;
  // Trimmed of white space.
  std::string name;

  friend bool operator==(const PermissionReference&, const PermissionReference&) = default;
};

struct PermissionReferenceBlock {
  // In document order: one of the section's kind, and for a layout assignment at most one
  // record type.
  std::vector<PermissionReference> references;
  // The byte of the '<' that opens the section, and the byte just past its end tag, in the text
  // handed to the reader.
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const PermissionReferenceBlock&,
                         const PermissionReferenceBlock&) = default;
};

using PermissionReferencesByKind = std::map<PermissionReferenceKind, std::set<std::string>>;

// The reference-carrying sections of the document, in order. A failure carries one message.
std::expected<std::vector<PermissionReferenceBlock>, std::string>
read_permission_reference_blocks(std::string_view text);

// Every referenced name by kind; kinds without references are absent. Leading byte-order marks
// are skipped.
std::expected<PermissionReferencesByKind, std::string>
read_permission_references(std::string_view text);

// The row of the section table for a section element name (exact case), or none.
const PermissionReferenceSection* permission_reference_section(std::string_view element);

// The kind a reference element name stands for (exact case), or none.
std::optional<PermissionReferenceKind> reference_kind_from_element(std::string_view element);

} // namespace quillmark::documents
