// Layout element merge: each selected element placed in the text as the earlier ones left it,
// laid out in one pass where the shapes allow, else one splice at a time.
#include "merging/layout_merger.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "merging/layout_edit_index.h"
#include "merging/layout_one_pass_merge.h"
#include "merging/metadata_edits.h"
#include "xml/escape.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {

namespace {

// The root children in front of which a related list goes when the target has none.
constexpr std::array<std::string_view, 10> kAfterRelatedLists = {"relatedObjects",
                                                                 "runAssignmentRulesDefault",
                                                                 "showEmailCheckbox",
                                                                 "showHighlightsPanel",
                                                                 "showInteractionLogPanel",
                                                                 "showKnowledgeComponent",
                                                                 "showRunAssignmentRulesCheckbox",
                                                                 "showSolutionSection",
                                                                 "showSubmitAndAttachButton",
                                                                 "summaryLayout"};

// Related list keys start here, and field keys are item positions counted from 1, so after sorting
// every field comes before every related list. With the base at the largest signed 64-bit value,
// adding a list's index stays within the unsigned 64-bit key. For example, the third related list
// gets the base plus 2.
constexpr std::uint64_t kRelatedListKeyBase = std::numeric_limits<std::int64_t>::max();

using ResolvedElement = ResolvedLayoutElement;

// The bytes [start, end) of the target and what takes their place.
struct LayoutSplice {
  std::size_t start = 0;
  std::size_t end = 0;
  // When start equals end, the splice inserts its text. Otherwise it replaces those bytes, and an
  // empty text removes them.
  std::string text;
};

// The target being edited: its text and the positions in it.
struct Target {
  // This is a view into the index's text, and every splice changes that text. A Target therefore
  // holds only until the next splice, and the merge loop builds a new one for each element.
  std::string_view text;
  const LayoutEditIndex& index;
  const LayoutPositions& positions;
};

// Only field items and other element items have a name; any other kind of item gives none, and
// merge_field then leaves it out of the neighbours it looks for.
std::optional<std::string_view> item_name(const documents::LayoutItem& item) {
  if (const auto* field = std::get_if<documents::LayoutFieldItem>(&item)) {
    return field->field;
  }
  if (const auto* other = std::get_if<documents::LayoutElementItem>(&item)) {
    return other->name;
  }
  return std::nullopt;
}

// Turns each selected name into the source element it copies, with a sort key, and fails on the
// first name the source lacks. After the stable sort, fields follow their source document order
// and related lists follow theirs after all fields. A name selected twice keeps both entries, in
// selection order.
std::expected<std::vector<ResolvedElement>, LayoutMergeError>
resolve_selection(const documents::LayoutModel& source,
                  const std::vector<SelectedLayoutElement>& selection) {
  // The first field and the first related list of each name, found once: looking each selected
  // name up by a walk over the source cost the source's size for every element.
  struct SourceField {
    std::uint64_t position = 0;
    std::size_t section = 0;
    const documents::LayoutFieldItem* item = nullptr;
  };
  // Counts every item, field or not, only to size the map once, as an upper bound on the fields it
  // will hold.
  std::size_t item_count = 0;
  for (const documents::LayoutSection& section : source.sections) {
    for (const auto& column : section.columns) {
      item_count += column.size();
    }
  }
  std::unordered_map<std::string_view, SourceField> fields;
  fields.reserve(item_count);
  std::uint64_t position = 0;
  for (std::size_t s = 0; s < source.sections.size(); ++s) {
    for (const auto& column : source.sections[s].columns) {
      for (const documents::LayoutItem& item : column) {
        // The position grows for every item, not only fields, so it orders fields as they stand
        // across sections and their columns. The first item is 1.
        ++position;
        if (const auto* field = std::get_if<documents::LayoutFieldItem>(&item)) {
          // try_emplace keeps the first field of a name, so a later field of the same name is
          // never the one copied.
          fields.try_emplace(field->field, SourceField{position, s, field});
        }
      }
    }
  }
  std::unordered_map<std::string_view, std::size_t> lists;
  for (std::size_t i = 0; i < source.related_lists.size(); ++i) {
    // As with fields, the first related list of a name wins.
    lists.try_emplace(source.related_lists[i].related_list, i);
  }
  std::vector<ResolvedElement> resolved;
  for (const SelectedLayoutElement& selected : selection) {
    // A selected field the source lacks falls through to the error below, as does a related list
    // name the source lacks.
    if (selected.kind == LayoutElementKind::Field) {
      if (const auto found = fields.find(selected.name); found != fields.end()) {
        // The key is the field's position, and the section index is where merge_field looks for
        // the field's neighbours. The list index is 0 for a field.
        resolved.push_back({found->second.position, selected.kind, found->second.section, 0,
                            selected.name, found->second.item->source});
        continue;
      }
    } else if (const auto found = lists.find(selected.name); found != lists.end()) {
      // A related list keeps its index into the source's lists; merge_related_list walks back from
      // it to find a neighbour.
      resolved.push_back({kRelatedListKeyBase + found->second, selected.kind, 0, found->second,
                          selected.name, source.related_lists[found->second].source});
      continue;
    }
    return std::unexpected(
        LayoutMergeError{LayoutMergeError::Kind::MissingInSource, selected.name});
  }
  // The sort is stable so that equal keys, from a name selected twice, keep the order of the
  // selection.
  std::ranges::stable_sort(resolved, {}, &ResolvedElement::key);
  return resolved;
}

// An Invalid error carries its own detail; any other kind is worded by invalid_custom_field_error.
std::string reader_reason(const documents::MetadataDocumentError& error) {
  if (const auto* invalid = std::get_if<documents::MetadataDocumentError::Invalid>(&error.error)) {
    return invalid->detail;
  }
  return documents::invalid_custom_field_error(error);
}

LayoutSplice replacement_of(std::size_t start, std::size_t end, std::string text) {
  return {start, end, std::move(text)};
}

LayoutSplice insertion_at(std::size_t at, std::string text) {
  return {at, at, std::move(text)};
}

// At the end of an element: a line feed, the indentation at its start, then the text.
LayoutSplice insert_after(std::string_view text, std::size_t start, std::size_t end,
                          std::string_view raw) {
  std::string insertion = "\n";
  insertion.append(element_indentation(text, start)).append(raw);
  return insertion_at(end, std::move(insertion));
}

// Places a related list in the first of these ways that applies. It replaces a target list of the
// same name, or goes after the nearest earlier source list the target holds, or after the target's
// last list. With no lists, it goes before the first root child named in kAfterRelatedLists, or
// after the last root child, or just inside the root.
LayoutSplice merge_related_list(const Target& target, const documents::LayoutModel& source,
                                const ResolvedElement& element) {
  const auto& lists = target.positions.related_list_entries;
  const auto same = std::ranges::find(lists, element.name, &RelatedListPosition::name);
  if (same != lists.end()) {
    return replacement_of(same->start, same->end, element.raw);
  }
  if (!lists.empty()) {
    // Walks j from index - 1 down to 0, nearest first: index 3 checks the lists at 2, 1 and 0. The
    // test fails at 0 before a wrapped value is used.
    for (std::size_t j = element.index; j-- > 0;) {
      const auto neighbour = std::ranges::find(lists, source.related_lists[j].related_list,
                                               &RelatedListPosition::name);
      if (neighbour != lists.end()) {
        return insert_after(target.text, neighbour->start, neighbour->end, element.raw);
      }
    }
    // No earlier source list is in the target, which is always so for the source's first list.
    return insert_after(target.text, lists.back().start, lists.back().end, element.raw);
  }
  const auto& top = target.positions.top_level_elements;
  const auto before = std::ranges::find_if(top, [](const TopLevelElementPosition& e) {
    return std::ranges::find(kAfterRelatedLists, e.tag) != kAfterRelatedLists.end();
  });
  if (before != top.end()) {
    // The insertion goes at the child's "<", so the indentation already in front of the child now
    // stands before the list. The line feed plus that indentation then puts the child back on a
    // line of its own.
    std::string insertion = element.raw;
    insertion.append("\n").append(element_indentation(target.text, before->start));
    return insertion_at(before->start, std::move(insertion));
  }
  if (!top.empty()) {
    return insert_after(target.text, top.back().start, top.back().end, element.raw);
  }
  // For a root with no children at all, the list goes on a new line, indented four spaces, right
  // after the root's start tag.
  return insertion_at(target.index.root_content_start(), "\n    " + element.raw);
}

// Named styles fix the count; an absent or other style uses the source section's column count,
// with at least one. For example, "TwoColumnsLeftToRight" gives 2 even if the source section wrote
// fewer columns.
std::size_t column_count(const documents::LayoutSection& section) {
  const std::string style = section.style.value_or("");
  if (style == "OneColumn" || style == "CustomLinks") {
    return 1;
  }
  if (style == "TwoColumnsTopToBottom" || style == "TwoColumnsLeftToRight") {
    return 2;
  }
  return std::max<std::size_t>(section.columns.size(), 1);
}

// Writes a whole new section that begins with a line feed and `indentation`, for insertion after
// an element or after the root's start tag. Its children sit four spaces deeper and the copied
// element eight. Values are escaped, but `raw` goes in as the source wrote it.
std::string new_section_text(const documents::LayoutSection& section, std::string_view indentation,
                             std::string_view raw) {
  const std::string i(indentation);
  const std::string j = i + "    ";
  std::string text = "\n" + i + "<layoutSections>";
  const auto value_row = [&](std::string_view tag, std::string_view value) {
    text += fmt::format("\n{}<{}>{}</{}>", j, tag, escape_layout_xml_text(value), tag);
  };
  if (section.custom_label) {
    value_row("customLabel", *section.custom_label);
  }
  if (section.detail_heading) {
    value_row("detailHeading", *section.detail_heading);
  }
  if (section.edit_heading) {
    value_row("editHeading", *section.edit_heading);
  }
  value_row("label", section.label);
  text += fmt::format("\n{0}<layoutColumns>\n{0}    {1}\n{0}</layoutColumns>", j, raw);
  // Adds count - 1 empty columns after the filled one: a count of 2 adds one `<layoutColumns/>`,
  // and a count of 1 adds none.
  for (std::size_t n = column_count(section); n > 1; --n) {
    text += fmt::format("\n{}<layoutColumns/>", j);
  }
  if (section.style) {
    value_row("style", *section.style);
  }
  text += "\n" + i + "</layoutSections>";
  return text;
}

// A label alone is ambiguous when labels repeat. The occurrence number ties, for example, the
// second source section with a given label to the second target section with that label.
const SectionPosition* matching_section(const Target& target,
                                        const documents::LayoutSection& section) {
  const auto& sections = target.positions.sections;
  const auto found = std::ranges::find_if(sections, [&](const SectionPosition& candidate) {
    return candidate.label == section.label && candidate.occurrence == section.occurrence;
  });
  return found == sections.end() ? nullptr : &*found;
}

// Puts `raw` first in the section's first column, creating that column or opening it out of a
// self-closing tag when needed.
LayoutSplice into_section(const Target& target, const SectionPosition& section,
                          std::string_view raw) {
  if (section.columns.empty()) {
    const std::size_t at = section.column_insert_at;
    const std::string k(element_indentation(target.text, at));
    if (at == section.start) {
      // A section written as one self-closing tag has no inside to insert into; it is rewritten
      // as a pair around the new column instead of getting a column in front of it.
      return replacement_of(section.start, section.end,
                            fmt::format("<layoutSections>\n{0}    <layoutColumns>\n{0}        {1}\n"
                                        "{0}    </layoutColumns>\n{0}</layoutSections>",
                                        k, raw));
    }
    // The line feed and indentation after the new column keep whatever followed column_insert_at
    // on a line of its own.
    return insertion_at(
        at, fmt::format("<layoutColumns>\n{0}    {1}\n{0}</layoutColumns>\n{0}", k, raw));
  }
  const ColumnPosition& column = section.columns.front();
  // A self-closing column has no inside, so it is rewritten as a pair holding the element.
  if (column.self_closing) {
    const std::string k(element_indentation(target.text, column.start));
    return replacement_of(column.start, column.end,
                          fmt::format("<layoutColumns>\n{0}    {1}\n{0}</layoutColumns>", k, raw));
  }
  // The element is indented like the column's first item, or four spaces deeper than the column
  // when the column is empty.
  const std::string k = column.first_item
                            ? std::string(element_indentation(target.text, *column.first_item))
                            : std::string(element_indentation(target.text, column.start)) + "    ";
  // The insertion goes right after the column's start tag, so the element becomes the column's
  // first item.
  return insertion_at(column.start_tag_end, "\n" + k + std::string(raw));
}

// Places a field in the first of these ways that applies. It replaces the first target field of
// that name, or goes after the nearest earlier named item of its source section that the target
// holds. Failing that, it goes into the matching target section, or else into a new section.
LayoutSplice merge_field(const Target& target, const documents::LayoutModel& source,
                         const ResolvedElement& element) {
  const auto& items = target.positions.items;
  const auto same = std::ranges::find_if(items, [&](const ItemPosition& item) {
    return item.kind == ItemKind::Field && item.name == element.name;
  });
  if (same != items.end()) {
    return replacement_of(same->start, same->end, element.raw);
  }
  const documents::LayoutSection& section = source.sections[element.section];
  // Collects the names of the items before the field in its source section, in column order across
  // all columns. `reached` stays true from the field on, so later items are left out, and an item
  // without a name never matches.
  std::vector<std::string_view> before;
  bool reached = false;
  for (const auto& column : section.columns) {
    for (const documents::LayoutItem& item : column) {
      const auto name = item_name(item);
      reached = reached || name == element.name;
      if (!reached && name) {
        before.push_back(*name);
      }
    }
  }
  for (auto name = before.rbegin(); name != before.rend(); ++name) {
    // Any target item with the name counts as a neighbour here, not only fields.
    const auto neighbour = std::ranges::find(items, *name, &ItemPosition::name);
    if (neighbour != items.end()) {
      return insert_after(target.text, neighbour->start, neighbour->end, element.raw);
    }
  }
  if (const SectionPosition* existing = matching_section(target, section)) {
    return into_section(target, *existing, element.raw);
  }
  const auto& sections = target.positions.sections;
  // When the target has no sections, the first section goes right after the root's start tag,
  // indented four spaces.
  if (sections.empty()) {
    return insertion_at(target.index.root_content_start(),
                        new_section_text(section, "    ", element.raw));
  }
  // The new section follows the target's copy of the nearest earlier source section, or the
  // target's last section when none of those is there. It takes that section's indentation.
  const SectionPosition* anchor = &sections.back();
  for (std::size_t s = element.section; s-- > 0;) {
    if (const SectionPosition* match = matching_section(target, source.sections[s])) {
      anchor = match;
      break;
    }
  }
  return insertion_at(
      anchor->end,
      new_section_text(section, element_indentation(target.text, anchor->start), element.raw));
}

std::unexpected<LayoutMergeError> unparsable_target(const documents::MetadataDocumentError& error) {
  return std::unexpected(
      LayoutMergeError{LayoutMergeError::Kind::UnparsableTarget, reader_reason(error)});
}

std::unexpected<LayoutMergeError> unwritable_target(std::string detail) {
  return std::unexpected(
      LayoutMergeError{LayoutMergeError::Kind::UnwritableTarget, std::move(detail)});
}

// Elements are copied as the source wrote them, nearly always without a prefix, so they are
// metadata elements only where the default namespace is the metadata namespace. A target whose
// root children need a prefix would take them into no namespace, and a re-read would not see
// them. The prefix as written, when the target needs one.
std::optional<std::string_view> metadata_prefix_of(const LayoutEditIndex& index) {
  // Only the root's start tag is read, since its declarations decide whether root children need a
  // prefix. When the tag does not read, or the children need no prefix, no prefix is returned.
  const std::string_view start_tag =
      std::string_view(index.text())
          .substr(index.root_start(), index.root_content_start() - index.root_start());
  xml::PullReader reader(start_tag);
  xml::Event root;
  if (!reader.next_into(root) || root_child_prefix(root).empty()) {
    return std::nullopt;
  }
  return root.prefix;
}

// The final re-read must show every element the merge wrote, or the merge would report a change
// that is not there (an element copied with a prefix the target binds to another namespace).
std::optional<std::string_view> element_not_held(const documents::LayoutDocument& merged,
                                                 const std::vector<ResolvedElement>& written) {
  // Positions are read afresh from the merged document rather than taken from the index, so they
  // show what a re-read sees.
  const LayoutPositions positions = collect_layout_element_positions(merged);
  // The names written, each marked once the merged text shows it: a lookup per element in the
  // whole list of items cost the layout's size for every element.
  std::unordered_map<std::string_view, bool> fields;
  std::unordered_map<std::string_view, bool> lists;
  for (const ResolvedElement& element : written) {
    (element.kind == LayoutElementKind::Field ? fields : lists).try_emplace(element.name, false);
  }
  for (const ItemPosition& item : positions.items) {
    // Only field items mark a field; a non-field item with the same name does not.
    if (const auto field = fields.find(item.name);
        item.kind == ItemKind::Field && field != fields.end()) {
      field->second = true;
    }
  }
  for (const RelatedListPosition& list : positions.related_list_entries) {
    if (const auto found = lists.find(list.name); found != lists.end()) {
      found->second = true;
    }
  }
  // Checks in the order written, so the first missing element is the one reported. `at` finds
  // every name because each was added above.
  for (const ResolvedElement& element : written) {
    if (!(element.kind == LayoutElementKind::Field ? fields : lists).at(element.name)) {
      return element.name;
    }
  }
  return std::nullopt;
}

// The merged text read once more as a whole before anyone writes it: it must read, and show
// every element the merge wrote.
std::expected<void, LayoutMergeError> check_merged(std::string_view text,
                                                   const std::vector<ResolvedElement>& written) {
  // The path here only fills error messages.
  auto final_read = documents::parse_layout_document(text, "layout");
  if (!final_read) {
    return unparsable_target(final_read.error());
  }
  if (const auto missing = element_not_held(*final_read, written)) {
    return unwritable_target(fmt::format(
        "the merged document does not hold the element {} in the metadata namespace", *missing));
  }
  return {};
}

} // namespace

// Kind::UnwritableTarget breaks out to the last return, which also covers any value outside the
// listed kinds.
std::string LayoutMergeError::message() const {
  switch (kind) {
  case Kind::MissingInSource:
    return fmt::format("The selected layout element is missing from the source layout: {}", detail);
  case Kind::UnparsableTarget:
    return fmt::format("Could not parse the target layout document: {}", detail);
  case Kind::UnwritableTarget:
    break;
  }
  return fmt::format(
      "The selected layout elements cannot be written into the target layout document: {}", detail);
}

std::string escape_layout_xml_text(std::string_view text) {
  return xml::escape_xml_text(text);
}

std::expected<std::string, LayoutMergeError>
merge_layout_elements(std::string_view target_text, const documents::LayoutModel& source,
                      const std::vector<SelectedLayoutElement>& selection) {
  // The selection is resolved before the target is read, so a missing source element is reported
  // even when the target would not parse.
  auto resolved = resolve_selection(source, selection);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  // The byte-order marks stay out of the index, whose offsets count from after them, and are put
  // back in front of every text returned.
  const std::string_view marks = byte_order_mark_prefix(target_text);
  auto index = LayoutEditIndex::read(std::string(target_text.substr(marks.size())), "layout");
  if (!index) {
    return unparsable_target(index.error());
  }
  // A prefixed root fails only when there is something to write; an empty selection returns the
  // target unchanged below.
  if (const auto prefix = metadata_prefix_of(*index); prefix && !resolved->empty()) {
    return unwritable_target(
        fmt::format("the document binds the metadata namespace to the prefix {}", *prefix));
  }
  if (resolved->empty()) {
    return std::string(marks) + index->text();
  }
  // A one-pass text that does not read back goes the element-by-element road, which refuses it
  // with the reason found where the first element broke it.
  if (auto laid_out =
          merge_layout_in_one_pass(index->text(), index->positions(), source, *resolved);
      laid_out && check_merged(*laid_out, *resolved)) {
    // The one-pass text is used only when it reads back and holds every written element.
    return std::string(marks) + *laid_out;
  }
  // Each element splices into the text the previous ones left, so the Target and its positions are
  // taken again every time. The sorted order puts fields before related lists.
  for (const ResolvedElement& element : *resolved) {
    const Target target{index->text(), *index, index->positions()};
    const LayoutSplice splice = element.kind == LayoutElementKind::Field
                                    ? merge_field(target, source, element)
                                    : merge_related_list(target, source, element);
    // A splice whose result no longer reads fails the whole merge, and the index is not used after
    // that.
    if (auto spliced = index->splice(splice.start, splice.end, splice.text); !spliced) {
      return unparsable_target(spliced.error());
    }
  }
  // The element-by-element text gets the same final check as the one-pass text.
  if (auto checked = check_merged(index->text(), *resolved); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::string(marks) + index->text();
}

} // namespace quillmark::merging
