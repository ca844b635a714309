// Builds the element rows of page layouts and the notes of layouts left out.
#include "comparison/layout_comparison.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmark::comparison {
namespace {

using domain::AttributeDifference;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::ComponentSnapshot;
using metadata_types::LayoutItemKind;

// No columns reads as none, so an empty list matches an absent one; {"Name", "Phone"} reads as
// "Name, Phone".
std::optional<std::string> columns_text(const documents::LayoutRelatedList& list) {
  if (list.fields.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}", fmt::join(list.fields, ", "));
}

// Takes the target value before the source value, yet stores the difference source first; every
// caller here passes them in that order.
void add_if_different(std::vector<AttributeDifference>& differences, std::string_view label,
                      std::optional<std::string> target, std::optional<std::string> source) {
  if (source != target) {
    differences.push_back({std::string(label), std::move(source), std::move(target)});
  }
}

// Compares columns, sort field, sort order and buttons, in that order, each as text.
std::vector<AttributeDifference>
related_list_differences(const documents::LayoutRelatedList& source,
                         const documents::LayoutRelatedList& target) {
  std::vector<AttributeDifference> differences;
  add_if_different(differences, "Columns", columns_text(target), columns_text(source));
  add_if_different(differences, "Sort field", target.sort_field, source.sort_field);
  add_if_different(differences, "Sort order", target.sort_order, source.sort_order);
  add_if_different(differences, "Buttons", related_list_buttons_text(target),
                   related_list_buttons_text(source));
  return differences;
}

// The first related list of that name, or null when the model has none.
const documents::LayoutRelatedList* find_related_list(const documents::LayoutModel& model,
                                                      std::string_view name) {
  const auto found =
      std::ranges::find(model.related_lists, name, &documents::LayoutRelatedList::related_list);
  return found == model.related_lists.end() ? nullptr : &*found;
}

// Rows come only from elements of the source. An element that only the target holds gives no row,
// and an unchanged element gives none either.
std::vector<ComparisonRow> element_rows(const ComponentSnapshot& layout,
                                        const documents::LayoutModel& source,
                                        const documents::LayoutModel& target) {
  std::vector<ComparisonRow> rows;
  for (const documents::LayoutSection& section : source.sections) {
    for (const std::vector<documents::LayoutItem>& column : section.columns) {
      for (const documents::LayoutItem& item : column) {
        // Items other than fields are not compared.
        const auto* field = std::get_if<documents::LayoutFieldItem>(&item);
        if (field == nullptr) {
          continue;
        }
        const documents::LayoutFieldItem* counterpart = find_layout_item(target, field->field);
        if (counterpart == nullptr) {
          rows.push_back(make_layout_item_row(layout, LayoutItemKind::Field, field->field,
                                              ChangeKind::ADD, {}));
        } else if (counterpart->behavior != field->behavior) {
          rows.push_back(
              make_layout_item_row(layout, LayoutItemKind::Field, field->field, ChangeKind::UPDATE,
                                   {{"Behavior", field->behavior, counterpart->behavior}}));
        }
      }
    }
  }
  for (const documents::LayoutRelatedList& list : source.related_lists) {
    // "<layout>::relatedList:" with nothing after it reads back as the whole layout, so a
    // deployment of that row would replace the target's layout instead of adding one list.
    if (list.related_list.empty()) {
      continue;
    }
    const documents::LayoutRelatedList* counterpart = find_related_list(target, list.related_list);
    if (counterpart == nullptr) {
      rows.push_back(make_layout_item_row(layout, LayoutItemKind::RelatedList, list.related_list,
                                          ChangeKind::ADD, {}));
    } else if (auto differences = related_list_differences(list, *counterpart);
               !differences.empty()) {
      rows.push_back(make_layout_item_row(layout, LayoutItemKind::RelatedList, list.related_list,
                                          ChangeKind::UPDATE, std::move(differences)));
    }
  }
  // Sorting by row name puts every field row before every related list row of the same layout,
  // since "field:" sorts before "relatedList:" in byte order.
  std::ranges::stable_sort(rows, std::less<>{}, &ComparisonRow::name);
  return rows;
}

} // namespace

// Only an excluded button X gives "excluded: X". No buttons give none, which matches a list
// without buttons when two lists are compared.
std::optional<std::string> related_list_buttons_text(const documents::LayoutRelatedList& list) {
  std::vector<std::string> parts;
  if (!list.custom_buttons.empty()) {
    parts.push_back(fmt::format("custom: {}", fmt::join(list.custom_buttons, ", ")));
  }
  if (!list.exclude_buttons.empty()) {
    parts.push_back(fmt::format("excluded: {}", fmt::join(list.exclude_buttons, ", ")));
  }
  if (parts.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

ComparisonRow make_layout_item_row(const ComponentSnapshot& layout, LayoutItemKind kind,
                                   std::string_view element_name, ChangeKind change,
                                   std::vector<AttributeDifference> differences) {
  // The whole layout snapshot is copied into each element row.
  ComparisonRow row{
      .snapshot = layout,
      .attribute_differences = std::move(differences),
      .deployable = true,
      .change = change,
      .scope = domain::DeployScope::FULL,
  };
  // For layout "Account-Account Layout" and field "Phone", the row is named "Account-Account
  // Layout::field:Phone".
  row.snapshot.key.name =
      fmt::format("{}::{}{}", layout.key.name,
                  kind == LayoutItemKind::Field ? "field:" : "relatedList:", element_name);
  return row;
}

std::expected<documents::LayoutModel, std::string>
read_layout_model_or_note(const ComponentSnapshot& layout) {
  // Whatever the parse failure is, the note is the same sentence naming the layout.
  auto model = documents::parse_layout_model(layout.key.name, layout.metadata, layout.path);
  if (!model) {
    return std::unexpected(fmt::format(
        "Layout '{}' was excluded from the comparison: its metadata could not be parsed.",
        layout.key.name));
  }
  return std::move(*model);
}

LayoutDifferences describe_layout_differences(std::span<const ComponentSnapshot> source,
                                              std::span<const ComponentSnapshot> target) {
  // Names are borrowed from `target`, and a later layout of the same name replaces an earlier one.
  std::unordered_map<std::string_view, const ComponentSnapshot*> target_by_name;
  target_by_name.reserve(target.size());
  for (const ComponentSnapshot& layout : target) {
    target_by_name.insert_or_assign(layout.key.name, &layout);
  }
  std::vector<const ComponentSnapshot*> ordered;
  ordered.reserve(source.size());
  for (const ComponentSnapshot& layout : source) {
    ordered.push_back(&layout);
  }
  // Pointers are sorted so the snapshots are not copied; equal names keep their input order.
  std::ranges::stable_sort(
      ordered, std::less<>{},
      [](const ComponentSnapshot* layout) -> const std::string& { return layout->key.name; });

  LayoutDifferences differences;
  for (const ComponentSnapshot* layout : ordered) {
    const std::string& name = layout->key.name;
    // "::" addresses an element inside a layout, so a layout named with it cannot be told
    // apart from one of its own elements.
    if (name.find("::") != std::string::npos) {
      differences.notes.push_back(
          fmt::format("Layout '{}' was excluded from the comparison: its name contains '::', "
                      "which the plugin uses to address layout elements.",
                      name));
      continue;
    }
    const auto counterpart = target_by_name.find(name);
    // A layout the target lacks is carried whole, so its elements are not listed.
    if (counterpart == target_by_name.end()) {
      differences.rows.push_back(ComparisonRow{
          .snapshot = *layout,
          .deployable = true,
          .change = ChangeKind::ADD,
          .scope = domain::DeployScope::FULL,
      });
      continue;
    }
    // The source is parsed first. When that fails, the target is not parsed and the layout leaves
    // a single note.
    auto source_model = read_layout_model_or_note(*layout);
    if (!source_model) {
      differences.notes.push_back(std::move(source_model.error()));
      continue;
    }
    auto target_model = read_layout_model_or_note(*counterpart->second);
    if (!target_model) {
      differences.notes.push_back(std::move(target_model.error()));
      continue;
    }
    // A layout readable on both sides contributes only its changed elements, which are moved onto
    // the end of the rows gathered so far.
    std::vector<ComparisonRow> rows = element_rows(*layout, *source_model, *target_model);
    std::ranges::move(rows, std::back_inserter(differences.rows));
  }
  return differences;
}

} // namespace quillmark::comparison
