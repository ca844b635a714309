// Indexes a parsed Layout for the layout element merge.
#include "merging/layout_positions.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>

namespace quillmark::merging {

namespace {

// The kinds of item that are named by something other than a field, in no particular order:
// the first child of any of them (in document order) with a text names the item.
constexpr std::array<std::string_view, 5> kOtherItemNames = {
    "page", "report", "canvas", "customLink", "analyticsCloudComponent"};

// Reads offsets of one document, moved by the shift of the piece it was cut from.
struct OffsetReader {
  // The parsed piece whose events give each element's byte range; offsets come from `begin`/`end`
  // of its events.
  const documents::LayoutDocument& document;
  // Added to every offset so positions land in the larger text: a piece cut at byte 120 whose
  // element starts at its own byte 4 reports 124.
  std::size_t shift;

  std::size_t start(const documents::LayoutElement& element) const {
    return document.events[element.start].begin + shift;
  }
  // Reads the closing event, which for a self-closing element is the start event itself (`start ==
  // closing`), so `end` is then the end of the one tag.
  std::size_t end(const documents::LayoutElement& element) const {
    return document.events[element.closing].end + shift;
  }
  std::size_t start_tag_end(const documents::LayoutElement& element) const {
    return document.events[element.start].end + shift;
  }
};

// A non-empty `field` child names a Field item; failing that, the first child in document order
// whose local name is in the list and whose text is non-empty names an Other item. Items with
// neither are left out of `items`, though they still count as a column's first item.
std::optional<ItemPosition> named_item(const OffsetReader& offsets,
                                       const documents::LayoutElement& item) {
  const documents::LayoutDocument& document = offsets.document;
  // The range covers the whole `layoutItems` element, which is what a replacement or an insertion
  // after it works on.
  ItemPosition position{{}, ItemKind::Field, offsets.start(item), offsets.end(item)};
  if (auto field = documents::find_layout_child(document, item.start, "field");
      field && !field->empty()) {
    position.name = std::move(*field);
    return position;
  }
  for (const documents::LayoutElement& child :
       documents::layout_child_elements(document, item.start)) {
    // A listed child with empty text is skipped, and the search goes on to later children.
    if (std::ranges::find(kOtherItemNames, child.local_name) == kOtherItemNames.end()) {
      continue;
    }
    std::string text = documents::element_text(document, child.start, child.closing);
    if (!text.empty()) {
      position.name = std::move(text);
      position.kind = ItemKind::Other;
      return position;
    }
  }
  return std::nullopt;
}

// Only direct `layoutItems` children of the column's start event are read; other children are
// passed over.
ColumnItems column_items(const OffsetReader& offsets, std::size_t column) {
  ColumnItems found;
  for (const documents::LayoutElement& item :
       documents::layout_child_elements(offsets.document, column)) {
    if (item.local_name != "layoutItems") {
      continue;
    }
    // Set by the first `layoutItems` whether named or not, so an item put at the head of the
    // column lands before it.
    if (!found.first_item) {
      found.first_item = offsets.start(item);
    }
    if (auto named = named_item(offsets, item)) {
      found.items.push_back(std::move(*named));
    }
  }
  return found;
}

// The section's named items go onto the shared `items` vector, in column and then document order,
// so `items` runs across all sections in document order.
SectionPosition section_position(const OffsetReader& offsets,
                                 const documents::LayoutElement& section,
                                 std::vector<ItemPosition>& items) {
  const documents::LayoutDocument& document = offsets.document;
  SectionPosition position;
  // A section without a label gets the empty label; such sections are told apart only by
  // `occurrence`.
  position.label = documents::find_layout_child(document, section.start, "label").value_or("");
  position.start = offsets.start(section);
  position.end = offsets.end(section);
  position.start_tag_end = offsets.start_tag_end(section);
  std::optional<std::size_t> style_start;
  for (const documents::LayoutElement& child :
       documents::layout_child_elements(document, section.start)) {
    // Only the first `style` child is kept, wherever it stands among the columns.
    if (child.local_name == "style" && !style_start) {
      style_start = offsets.start(child);
    }
    if (child.local_name != "layoutColumns") {
      continue;
    }
    ColumnPosition column;
    column.start = offsets.start(child);
    column.end = offsets.end(child);
    column.start_tag_end = offsets.start_tag_end(child);
    column.self_closing = child.start == child.closing;
    ColumnItems content = column_items(offsets, child.start);
    column.first_item = content.first_item;
    std::ranges::move(content.items, std::back_inserter(items));
    position.columns.push_back(std::move(column));
  }
  // For a section written as one self-closing tag this is its own start: there is no inside.
  position.column_insert_at =
      style_start.value_or(document.events[section.closing].begin + offsets.shift);
  return position;
}

} // namespace

// Walks the root's direct children once. Each one becomes a top-level element, and sections and
// related lists are also indexed.
LayoutPositions collect_layout_element_positions(const documents::LayoutDocument& document,
                                                 std::size_t shift) {
  const OffsetReader offsets{document, shift};
  LayoutPositions positions;
  std::map<std::string, std::size_t> label_counts;
  for (const documents::LayoutElement& child :
       documents::layout_child_elements(document, document.root)) {
    positions.top_level_elements.push_back(
        {child.local_name, offsets.start(child), offsets.end(child)});
    if (child.local_name == "relatedLists") {
      // A `relatedLists` without a `relatedList` child stays a top-level element but is no entry.
      if (auto name = documents::find_layout_child(document, child.start, "relatedList")) {
        positions.related_list_entries.push_back(
            {std::move(*name), offsets.start(child), offsets.end(child)});
      }
    } else if (child.local_name == "layoutSections") {
      SectionPosition section = section_position(offsets, child, positions.items);
      // Post-increment per label: three sections labelled "A" get 0, 1 and 2, and a section
      // labelled "B" between them does not change that count.
      section.occurrence = label_counts[section.label]++;
      positions.sections.push_back(std::move(section));
    }
  }
  return positions;
}

// Reads one column the same way as a whole collection does, with the same shift.
ColumnItems collect_column_items(const documents::LayoutDocument& document, std::size_t column,
                                 std::size_t shift) {
  return column_items({document, shift}, column);
}

} // namespace quillmark::merging
