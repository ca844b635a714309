// Where the sections, columns, items and related lists of a parsed Layout lie in its text, with
// the few values the layout element merge matches on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "documents/layout_document.h"

namespace quillmark::merging {

// Every offset is into `LayoutDocument::text` (after the byte-order marks). `start` is the "<"
// of an element's start tag and `end` is just past the ">" of its end tag (of its one tag when
// self-closing).
struct ColumnPosition {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t start_tag_end = 0;
  bool self_closing = false;
  // The "<" of the column's first `layoutItems`, named or not; none without items.
  std::optional<std::size_t> first_item;
  friend bool operator==(const ColumnPosition&, const ColumnPosition&) = default;
};

struct SectionPosition {
  std::string label;
  // How many earlier sections carry exactly the same label.
  std::size_t occurrence = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  // Just past the ">" of the start tag (the end of a self-closing section).
  std::size_t start_tag_end = 0;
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
// `shift` is added to every offset, for a piece of a larger text read as a document of its own.
LayoutPositions collect_layout_element_positions(const documents::LayoutDocument& document,
                                                 std::size_t shift = 0);

// The `layoutItems` children of one `layoutColumns` element (the index of its start event).
struct ColumnItems {
  std::optional<std::size_t> first_item;
  std::vector<ItemPosition> items;
};
ColumnItems collect_column_items(const documents::LayoutDocument& document, std::size_t column,
                                 std::size_t shift = 0);

} // namespace quillmark::merging
