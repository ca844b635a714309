// Keeping the positions of an edited layout current by reading only the pieces an edit changed.
#include "merging/layout_edit_index.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>

#include "xml/names.h"

namespace quillmark::merging {
namespace {

// The bytes [start, end) of a start tag.
struct TagRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A piece of the text read as a document of its own: copies of the start tags around it first,
// so that its prefixes resolve as they do in place, and their end tags after it. `shift` turns an
// offset of the piece document into one of the text.
struct PieceDocument {
  std::string text;
  std::size_t shift = 0;
};

PieceDocument piece_document(std::string_view text, std::initializer_list<TagRange> tags,
                             std::size_t start, std::size_t end) {
  PieceDocument piece;
  for (const TagRange& tag : tags) {
    piece.text.append(text.substr(tag.start, tag.end - tag.start));
  }
  // The tags stand before the piece in the text, so their copies are never longer than that.
  piece.shift = start - piece.text.size();
  piece.text.append(text.substr(start, end - start));
  for (auto tag = std::rbegin(tags); tag != std::rend(tags); ++tag) {
    const std::size_t name_end = xml::scan_name(text, tag->start + 1);
    piece.text.append("</").append(text.substr(tag->start + 1, name_end - tag->start - 1));
    piece.text.append(">");
  }
  return piece;
}

} // namespace

// An edit as offsets of the text before it: [start, end) became `length` bytes. A start at or
// past the replaced bytes moves with the text after them, and so does an end past their
// beginning; an end at an insertion point stays before what was inserted.
struct LayoutEditIndex::Edit {
  std::size_t start;
  std::size_t end;
  std::size_t length;

  void move_start(std::size_t& offset) const {
    if (offset >= end) {
      offset = offset - end + start + length;
    }
  }
  void move_end(std::size_t& offset) const {
    if (offset > start) {
      offset = offset - end + start + length;
    }
  }
  void move(LayoutPositions& positions) const;
};

void LayoutEditIndex::Edit::move(LayoutPositions& positions) const {
  for (SectionPosition& section : positions.sections) {
    move_start(section.start);
    move_end(section.end);
    move_end(section.start_tag_end);
    move_start(section.column_insert_at);
    for (ColumnPosition& column : section.columns) {
      move_start(column.start);
      move_end(column.end);
      move_end(column.start_tag_end);
      if (column.first_item) {
        move_start(*column.first_item);
      }
    }
  }
  const auto move_range = [&](auto& entries) {
    for (auto& entry : entries) {
      move_start(entry.start);
      move_end(entry.end);
    }
  };
  move_range(positions.items);
  move_range(positions.related_list_entries);
  move_range(positions.top_level_elements);
}

namespace {

// Drops the entries that start in [start, end).
template <typename Entry>
void erase_starting_in(std::vector<Entry>& entries, std::size_t start, std::size_t end) {
  std::erase_if(entries,
                [&](const Entry& entry) { return entry.start >= start && entry.start < end; });
}

// Puts entries read from a piece in document order among the others, none of which starts inside
// the piece.
template <typename Entry>
void insert_in_order(std::vector<Entry>& entries, std::vector<Entry>&& added) {
  if (added.empty()) {
    return;
  }
  const auto at = std::ranges::lower_bound(entries, added.front().start, {}, &Entry::start);
  entries.insert(at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void number_occurrences(std::vector<SectionPosition>& sections) {
  std::map<std::string_view, std::size_t> label_counts;
  for (SectionPosition& section : sections) {
    section.occurrence = label_counts[section.label]++;
  }
}

} // namespace

LayoutEditIndex::LayoutEditIndex(std::string text, std::filesystem::path path)
    : text_(std::move(text)), path_(std::move(path)) {}

std::expected<LayoutEditIndex, documents::MetadataDocumentError>
LayoutEditIndex::read(std::string text, const std::filesystem::path& path) {
  LayoutEditIndex index(std::move(text), path);
  if (auto indexed = index.reindex_all(); !indexed) {
    return std::unexpected(std::move(indexed.error()));
  }
  return index;
}

std::expected<void, documents::MetadataDocumentError> LayoutEditIndex::reindex_all() {
  auto document = documents::parse_layout_document(text_, path_);
  if (!document) {
    return std::unexpected(std::move(document.error()));
  }
  positions_ = collect_layout_element_positions(*document);
  root_start_ = document->events[document->root].begin;
  root_content_start_ = document->events[document->root].end;
  return {};
}

std::expected<void, documents::MetadataDocumentError>
LayoutEditIndex::splice(std::size_t start, std::size_t end, std::string_view replacement) {
  // Where the edit stands, found in the index as it was: the root child around it, and the
  // column around it when that child is a section.
  const auto& top = positions_.top_level_elements;
  auto outer = std::ranges::lower_bound(top, start, {}, &TopLevelElementPosition::start);
  std::optional<TopLevelElementPosition> around;
  if (outer != top.begin() && std::prev(outer)->end > end) {
    around = *std::prev(outer);
  }
  std::optional<std::size_t> section;
  std::optional<std::size_t> column;
  if (around) {
    const auto& sections = positions_.sections;
    const auto found =
        std::ranges::lower_bound(sections, around->start, {}, &SectionPosition::start);
    if (found != sections.end() && found->start == around->start) {
      section = static_cast<std::size_t>(found - sections.begin());
      const auto inside = std::ranges::find_if(
          found->columns, [&](const ColumnPosition& c) { return c.start < start && end < c.end; });
      if (inside != found->columns.end()) {
        column = static_cast<std::size_t>(inside - found->columns.begin());
      }
    }
  }
  text_.replace(start, end - start, replacement);
  const Edit edit{start, end, replacement.size()};
  if (column && reindex_column_piece(*section, *column, edit)) {
    return {};
  }
  if (reindex_root_piece(around ? around->start : start, around ? around->end : end, edit)) {
    return {};
  }
  // A piece that does not read on its own: the whole text tells what is wrong, or reads after
  // all.
  return reindex_all();
}

bool LayoutEditIndex::reindex_column_piece(std::size_t section_index, std::size_t column_index,
                                           const Edit& edit) {
  const SectionPosition& section = positions_.sections[section_index];
  const ColumnPosition& column = section.columns[column_index];
  // Offsets before the edit are those of the text as it is now.
  const PieceDocument piece = piece_document(text_,
                                             {{root_start_, root_content_start_},
                                              {section.start, section.start_tag_end},
                                              {column.start, column.start_tag_end}},
                                             edit.start, edit.start + edit.length);
  auto document = documents::parse_layout_document(piece.text, path_);
  if (!document) {
    return false;
  }
  const std::vector<documents::LayoutElement> sections =
      documents::layout_child_elements(*document, document->root);
  if (sections.size() != 1) {
    return false;
  }
  const std::vector<documents::LayoutElement> columns =
      documents::layout_child_elements(*document, sections[0].start);
  if (columns.size() != 1) {
    return false;
  }
  ColumnItems added = collect_column_items(*document, columns[0].start, piece.shift);
  // When the column's first item was replaced by something that is no item, the next one is
  // first: only the whole section tells which.
  const bool first_replaced =
      column.first_item && *column.first_item >= edit.start && *column.first_item < edit.end;
  if (first_replaced && !added.first_item) {
    return false;
  }
  erase_starting_in(positions_.items, edit.start, edit.end);
  edit.move(positions_);
  ColumnPosition& edited = positions_.sections[section_index].columns[column_index];
  if (added.first_item &&
      (first_replaced || !edited.first_item || *added.first_item < *edited.first_item)) {
    edited.first_item = added.first_item;
  }
  insert_in_order(positions_.items, std::move(added.items));
  return true;
}

bool LayoutEditIndex::reindex_root_piece(std::size_t piece_start, std::size_t piece_end,
                                         const Edit& edit) {
  const std::size_t edited_end = piece_end - edit.end + edit.start + edit.length;
  const PieceDocument piece =
      piece_document(text_, {{root_start_, root_content_start_}}, piece_start, edited_end);
  auto document = documents::parse_layout_document(piece.text, path_);
  if (!document) {
    return false;
  }
  LayoutPositions added = collect_layout_element_positions(*document, piece.shift);
  erase_starting_in(positions_.sections, piece_start, piece_end);
  erase_starting_in(positions_.items, piece_start, piece_end);
  erase_starting_in(positions_.related_list_entries, piece_start, piece_end);
  erase_starting_in(positions_.top_level_elements, piece_start, piece_end);
  edit.move(positions_);
  insert_in_order(positions_.sections, std::move(added.sections));
  insert_in_order(positions_.items, std::move(added.items));
  insert_in_order(positions_.related_list_entries, std::move(added.related_list_entries));
  insert_in_order(positions_.top_level_elements, std::move(added.top_level_elements));
  number_occurrences(positions_.sections);
  return true;
}

} // namespace quillmark::merging
