// Where the sections, columns, items and related lists of a parsed Layout lie in its text, with
// the few values the layout element merge matches on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "metadata/layout_document.h"

namespace quillmark::metadata {

// Every offset is into `LayoutDocument::text` (after the byte-order marks). `start` is the "<"
// of an element's start tag and `end` is just past the ">" of its end tag (of its one tag when
// self-closing).
struct ColumnPosition {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t start_tag_end = 0;
  bool self_closing = false;
  // The indentation of the line of the column's first `layoutItems`; none without items.
  std::optional<std::string> item_indentation;
  friend bool operator==(const ColumnPosition&, const ColumnPosition&) = default;
};

struct SectionPosition {
  std::string label;
  // How many earlier sections carry exactly the same label.
  std::size_t occurrence = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  // The "<" of the first `style` child, else of the section's end tag.
  std::size_t column_insert_at = 0;
  std::vector<ColumnPosition> columns;
  friend bool operator==(const SectionPosition&, const SectionPosition&) = default;
};

enum class ItemKind { Field, Other };

struct ItemPosition {
  std::string name;
  ItemKind kind = ItemKind::Field;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ItemPosition&, const ItemPosition&) = default;
};

struct RelatedListPosition {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const RelatedListPosition&, const RelatedListPosition&) = default;
};

struct TopLevelElementPosition {
  std::string tag;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TopLevelElementPosition&, const TopLevelElementPosition&) = default;
};

struct LayoutPositions {
  std::vector<SectionPosition> sections;
  // Named `layoutItems` of every column of every section.
  std::vector<ItemPosition> items;
  // Root children `relatedLists` that have a `relatedList` child.
  std::vector<RelatedListPosition> related_list_entries;
  std::vector<TopLevelElementPosition> top_level_elements;
};

// Reads the document only; cannot fail on a document that `parse_layout_document` accepted.
LayoutPositions collect_layout_element_positions(const LayoutDocument& document);

} // namespace quillmark::metadata
