// Reading the reference-carrying sections of permission documents.
#include "documents/permission_reference_readers.h"

#include <algorithm>
#include <array>

#include "documents/byte_order_marks.h"
#include "text/white_space.h"

namespace quillmark::documents {
namespace {

using Kind = PermissionReferenceKind;

// Maps reference element names to kinds for `reference_kind_from_element`, matched exactly and in
// order. The section table below matches its own element names, so "name", which holds the
// reference in customPermissions and two other sections, is not in this table and finds no kind
// here.
constexpr std::array<PermissionReferenceElement, 12> kReferenceKinds{{
    {"field", Kind::Field},
    {"object", Kind::Object},
    {"apexClass", Kind::ApexClass},
    {"apexPage", Kind::ApexPage},
    {"tab", Kind::Tab},
    {"recordType", Kind::RecordType},
    {"layout", Kind::Layout},
    {"application", Kind::Application},
    {"customPermission", Kind::CustomPermission},
    {"flow", Kind::Flow},
    {"customMetadataType", Kind::CustomMetadataType},
    {"customSetting", Kind::CustomSetting},
}};

// Profiles carry tabVisibilities and permission sets tabSettings; one table reads both.
const std::array<PermissionReferenceSection, 13> kReferenceSections{{
    {"fieldPermissions", {"field", Kind::Field}, std::nullopt},
    {"objectPermissions", {"object", Kind::Object}, std::nullopt},
    {"classAccesses", {"apexClass", Kind::ApexClass}, std::nullopt},
    {"pageAccesses", {"apexPage", Kind::ApexPage}, std::nullopt},
    {"tabVisibilities", {"tab", Kind::Tab}, std::nullopt},
    {"tabSettings", {"tab", Kind::Tab}, std::nullopt},
    {"recordTypeVisibilities", {"recordType", Kind::RecordType}, std::nullopt},
    {"layoutAssignments",
     {"layout", Kind::Layout},
     PermissionReferenceElement{"recordType", Kind::RecordType}},
    {"applicationVisibilities", {"application", Kind::Application}, std::nullopt},
    {"customPermissions", {"name", Kind::CustomPermission}, std::nullopt},
    {"flowAccesses", {"flow", Kind::Flow}, std::nullopt},
    {"customMetadataTypeAccesses", {"name", Kind::CustomMetadataType}, std::nullopt},
    {"customSettingAccesses", {"name", Kind::CustomSetting}, std::nullopt},
}};

// One message covers every malformed block: a reference that is missing, repeated or blank, an
// empty-element section or reference, and a section still open at end of input.
constexpr std::string_view kBadBlock = "a block does not carry exactly one non-empty reference";

// The section being read at depth 1 and the references collected from it so far. `section` points
// into the static table and is set whenever the optional holds a value.
struct OpenBlock {
  const PermissionReferenceSection* section = nullptr;
  PermissionReferenceBlock block;
};

// The block holds exactly one named reference of its section's kind and at most one named
// reference of its second kind.
bool carries_its_references(const OpenBlock& open) {
  // Counts the references of `kind` and ORs into `has_empty` whether any of them is blank. The
  // flag is shared by both calls, but the first call already returns false when it is set.
  const auto count_named = [&](Kind kind, bool& has_empty) {
    std::size_t count = 0;
    for (const PermissionReference& reference : open.block.references) {
      if (reference.kind == kind) {
        ++count;
        has_empty = has_empty || reference.name.empty();
      }
    }
    return count;
  };
  bool has_empty = false;
  // A fieldPermissions block with two <field> children counts 2 and fails. A single <field>
  // holding only spaces is stored as "" after trimming, so it sets has_empty and fails.
  if (count_named(open.section->reference.kind, has_empty) != 1 || has_empty) {
    return false;
  }
  if (!open.section->second_reference) {
    return true;
  }
  // A layout assignment may have no record type at all. Two record types, or one that is blank,
  // fail.
  return count_named(open.section->second_reference->kind, has_empty) <= 1 && !has_empty;
}

// Used only to reject the empty-element form of a section's reference elements.
bool names_reference(const PermissionReferenceSection& section, std::string_view name) {
  return name == section.reference.element ||
         (section.second_reference && name == section.second_reference->element);
}

} // namespace

// A linear search by exact case. The pointer refers into the static table, so it stays valid for
// the life of the program.
const PermissionReferenceSection* permission_reference_section(std::string_view element) {
  const auto found =
      std::ranges::find(kReferenceSections, element, &PermissionReferenceSection::section);
  return found == kReferenceSections.end() ? nullptr : &*found;
}

std::optional<PermissionReferenceKind> reference_kind_from_element(std::string_view element) {
  const auto found =
      std::ranges::find(kReferenceKinds, element, &PermissionReferenceElement::element);
  if (found == kReferenceKinds.end()) {
    return std::nullopt;
  }
  return found->kind;
}

// `depth` counts the elements open before the current event: 0 for the root, 1 for its children
// (the sections) and 2 for reference elements. The root's own name is never checked.
std::expected<std::vector<PermissionReferenceBlock>, std::string>
read_permission_reference_blocks(std::string_view text) {
  SimpleEventReader reader(text);
  std::vector<PermissionReferenceBlock> blocks;
  std::size_t depth = 0;
  std::optional<OpenBlock> open;
  // Kept apart from an optional: the kind is only read while `capturing` is set.
  bool capturing = false;
  Kind captured_kind = Kind::Field;
  std::string buffer;
  while (true) {
    auto event = reader.next();
    if (!event) {
      return std::unexpected(std::move(event.error()));
    }
    switch (event->kind) {
    case SimpleEventKind::Start:
      // Only elements bound to the Metadata API namespace carry a name, so a section outside that
      // namespace is read as an unknown child and ignored.
      if (depth == 1 && event->name) {
        if (const PermissionReferenceSection* section =
                permission_reference_section(*event->name)) {
          // The references start empty, `start` is the '<' of the section's start tag, and `end`
          // stays 0 until the section closes.
          open = OpenBlock{section, {{}, event->begin, 0}};
        }
      } else if (depth == 2 && open && event->name) {
        if (*event->name == open->section->reference.element) {
          capturing = true;
          captured_kind = open->section->reference.kind;
          // The buffer is shared by every reference, so text left from the previous one must not
          // leak into this one.
          buffer.clear();
        } else if (open->section->second_reference &&
                   *event->name == open->section->second_reference->element) {
          capturing = true;
          captured_kind = open->section->second_reference->kind;
          buffer.clear();
        }
      }
      // Every start tag counts, named or not, so elements outside the namespace still shift the
      // depth that later tests rely on.
      ++depth;
      break;
    case SimpleEventKind::Empty:
      // An empty section or reference element names nothing.
      if (event->name && ((depth == 1 && permission_reference_section(*event->name)) ||
                          (depth == 2 && open && names_reference(*open->section, *event->name)))) {
        return std::unexpected(std::string(kBadBlock));
      }
      break;
    case SimpleEventKind::Text:
      // Text split by references or CDATA sections arrives as several events, and they are joined
      // here before trimming.
      if (capturing) {
        buffer += event->text;
      }
      break;
    case SimpleEventKind::End:
      // Clamped at zero so that a stray end tag cannot wrap the unsigned counter.
      depth = depth == 0 ? 0 : depth - 1;
      // After the decrement, depth 2 means the element just closed was a child of the section.
      // With `capturing` set, that child was the reference being read.
      if (depth == 2 && capturing && open) {
        open->block.references.push_back(
            {captured_kind, std::string(text::trim_white_space(buffer))});
        capturing = false;
      } else if (depth == 1 && open) {
        if (!carries_its_references(*open)) {
          return std::unexpected(std::string(kBadBlock));
        }
        // The byte just past the section's end tag, so that [start, end) covers the whole block.
        open->block.end = event->end;
        blocks.push_back(std::move(open->block));
        open.reset();
      }
      break;
    case SimpleEventKind::EndOfInput:
      // A section still open at end of input reports the block message rather than the
      // unclosed-root message. A text with no elements at all returns an empty list.
      if (open) {
        return std::unexpected(std::string(kBadBlock));
      }
      if (depth != 0) {
        return std::unexpected(
            std::string("the document ended before its root element was closed"));
      }
      return blocks;
    case SimpleEventKind::Other:
      break;
    }
  }
}

std::expected<PermissionReferencesByKind, std::string>
read_permission_references(std::string_view text) {
  // Offsets would be relative to the text after the byte-order marks, but only the names are kept
  // here.
  auto blocks = read_permission_reference_blocks(skip_byte_order_marks(text));
  if (!blocks) {
    return std::unexpected(std::move(blocks.error()));
  }
  PermissionReferencesByKind references;
  for (PermissionReferenceBlock& block : *blocks) {
    for (PermissionReference& reference : block.references) {
      // The set merges a name repeated across blocks. A kind becomes a key only when it has at
      // least one reference. Names are moved because `blocks` is local.
      references[reference.kind].insert(std::move(reference.name));
    }
  }
  return references;
}

} // namespace quillmark::documents
