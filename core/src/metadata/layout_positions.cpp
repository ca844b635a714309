// Indexes a parsed Layout for the layout element merge.
#include "metadata/layout_positions.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "metadata/metadata_edits.h"

namespace quillmark::metadata {

namespace {

// The kinds of item that are named by something other than a field, in no particular order:
// the first child of any of them (in document order) with a text names the item.
constexpr std::array<std::string_view, 5> kOtherItemNames = {
    "page", "report", "canvas", "customLink", "analyticsCloudComponent"};

// The "<" of the element's start tag, read from its start event; together with outer_end this
// spans the whole element, tags included.
std::size_t outer_start(const LayoutDocument& document, const LayoutElement& element) {
  return document.events[element.start].begin;
}

// Just past the ">" of the closing event; for a self-closing element the start and closing are the
// same event, so the span is its one tag.
std::size_t outer_end(const LayoutDocument& document, const LayoutElement& element) {
  return document.events[element.closing].end;
}

// Names a layoutItems element by its field child when that has a non-empty text (kind Field), else
// by the first child in kOtherItemNames with a non-empty text (kind Other); an item with neither
// gives none and is left out of the item list.
std::optional<ItemPosition> named_item(const LayoutDocument& document, const LayoutElement& item) {
  ItemPosition position{
      {}, ItemKind::Field, outer_start(document, item), outer_end(document, item)};
  // An empty field text falls through to the other kinds instead of naming the item with an empty
  // string.
  if (auto field = find_layout_child(document, item.start, "field"); field && !field->empty()) {
    position.name = std::move(*field);
    return position;
  }
  for (const LayoutElement& child : layout_child_elements(document, item.start)) {
    if (std::ranges::find(kOtherItemNames, child.local_name) == kOtherItemNames.end()) {
      continue;
    }
    // A listed child with empty text does not end the search: a later listed child may still name
    // the item.
    std::string text = element_text(document, child.start, child.closing);
    if (!text.empty()) {
      position.name = std::move(text);
      position.kind = ItemKind::Other;
      return position;
    }
  }
  return std::nullopt;
}

// Records one layoutSections element and appends the named items of all its columns to the shared
// item list, in document order.
SectionPosition section_position(const LayoutDocument& document, const LayoutElement& section,
                                 std::map<std::string, std::size_t>& label_counts,
                                 std::vector<ItemPosition>& items) {
  SectionPosition position;
  // A section without a label counts under the empty label, so unlabelled sections are numbered
  // among themselves.
  position.label = find_layout_child(document, section.start, "label").value_or("");
  // Post-increment: for labels A, B, A in document order the occurrences are 0, 0, 1.
  position.occurrence = label_counts[position.label]++;
  position.start = outer_start(document, section);
  position.end = outer_end(document, section);
  std::optional<std::size_t> style_start;
  for (const LayoutElement& child : layout_child_elements(document, section.start)) {
    // Only the first style child sets the insert point.
    if (child.local_name == "style" && !style_start) {
      style_start = outer_start(document, child);
    }
    if (child.local_name != "layoutColumns") {
      continue;
    }
    ColumnPosition column;
    column.start = outer_start(document, child);
    column.end = outer_end(document, child);
    // Where content inside the column would begin; for a self-closing column this equals its end.
    column.start_tag_end = document.events[child.start].end;
    column.self_closing = child.start == child.closing;
    bool first = true;
    for (const LayoutElement& item : layout_child_elements(document, child.start)) {
      if (item.local_name != "layoutItems") {
        continue;
      }
      // Taken from the first layoutItems whether or not it gets a name, so a column of only
      // unnamed items still has an indentation.
      if (first) {
        column.item_indentation =
            std::string(element_indentation(document.text, outer_start(document, item)));
        first = false;
      }
      if (auto named = named_item(document, item)) {
        items.push_back(std::move(*named));
      }
    }
    position.columns.push_back(std::move(column));
  }
  // For a section written as one self-closing tag this is its own start: there is no inside.
  position.column_insert_at = style_start.value_or(document.events[section.closing].begin);
  return position;
}

} // namespace

// One pass over the root's direct children in document order: every child is recorded as a
// top-level element, and the label counter spans all sections of the document.
LayoutPositions collect_layout_element_positions(const LayoutDocument& document) {
  LayoutPositions positions;
  std::map<std::string, std::size_t> label_counts;
  for (const LayoutElement& child : layout_child_elements(document, document.root)) {
    positions.top_level_elements.push_back(
        {child.local_name, outer_start(document, child), outer_end(document, child)});
    if (child.local_name == "relatedLists") {
      // A relatedLists without a relatedList child is still a top-level element but gets no
      // related-list entry.
      if (auto name = find_layout_child(document, child.start, "relatedList")) {
        positions.related_list_entries.push_back(
            {std::move(*name), outer_start(document, child), outer_end(document, child)});
      }
    } else if (child.local_name == "layoutSections") {
      positions.sections.push_back(
          section_position(document, child, label_counts, positions.items));
    }
  }
  return positions;
}

} // namespace quillmark::metadata
