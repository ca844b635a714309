// Element rows and tracking-only fields never deploy the source's whole document: that would
// overwrite everything else the target changed in the same layout or field.
#include "deploy_run/package_preparation.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "comparison/layout_item_key.h"
#include "comparison/row_queries.h"
#include "documents/document_conventions.h"
#include "documents/field_reader.h"
#include "documents/layout_reader.h"
#include "merging/layout_merger.h"
#include "merging/tracking_merger.h"
#include "metadata_types/name_rules.h"

namespace quillmark::deploy_run {
namespace {

using domain::ComparisonRow;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// Element rows of one layout name, collected in the order met. position is how many non-element
// rows had been kept when the first element row arrived, so it is where the merged row goes back;
// selected and entries grow in step with element_rows.
struct LayoutGroup {
  std::string layout_name;
  std::vector<const ComparisonRow*> element_rows;
  std::size_t position = 0;
  std::vector<merging::SelectedLayoutElement> selected;
  std::vector<LayoutElementEntry> entries;
};

// Field order is name, type, message, change, status; the status is always FAILED.
DeployOutcomeRow failure_row(const ComponentKey& key, domain::ChangeKind change,
                             std::string message) {
  return {key.name, key.type, std::move(message), change, DeployOutcomeStatus::FAILED};
}

// With no messages, an empty view goes to display_message.
std::string first_message_sanitized(const app_ports::AppPorts& ports,
                                    const app_ports::WorkflowError& error) {
  return display_message(ports,
                         error.messages.empty() ? std::string_view() : error.messages.front());
}

// Every kind other than Field is merged as a related list.
merging::LayoutElementKind merge_kind(metadata_types::LayoutItemKind kind) {
  return kind == metadata_types::LayoutItemKind::Field ? merging::LayoutElementKind::Field
                                                       : merging::LayoutElementKind::RelatedList;
}

// The merged text of one group, or the failure text of all its element rows.
std::expected<std::string, std::string>
merge_group(const LayoutGroup& group, const std::map<std::string, std::string>& target_layouts) {
  // The target map is keyed by layout name as the retriever returned it; a missing entry fails the
  // whole group.
  const auto target = target_layouts.find(group.layout_name);
  if (target == target_layouts.end()) {
    return std::unexpected(
        fmt::format("Layout '{}' is no longer present in the target and could not be updated.",
                    group.layout_name));
  }
  // The source layout is parsed from the first element row's snapshot alone; the other rows'
  // snapshots are not read.
  const ComparisonRow& first = *group.element_rows.front();
  auto source = documents::parse_layout_model(group.layout_name, first.snapshot.metadata,
                                              first.snapshot.path);
  if (!source) {
    return std::unexpected(fmt::format("Layout '{}' could not be read: {}", group.layout_name,
                                       documents::invalid_custom_field_error(source.error())));
  }
  // Only the selected elements are carried from the source into the target's current text, so the
  // rest of the target layout stays as it is.
  auto merged = merging::merge_layout_elements(target->second, *source, group.selected);
  if (!merged) {
    return std::unexpected(fmt::format("Layout '{}' could not be updated: {}", group.layout_name,
                                       merged.error().message()));
  }
  return std::move(*merged);
}

// Keeps the first element row's snapshot (path and other fields) but swaps in the layout key and
// merged text; the row is always a deployable full UPDATE whatever the element rows' changes,
// which the group's entries keep instead.
ComparisonRow merged_layout_row(const LayoutGroup& group, std::string merged_text) {
  ComparisonRow row{.snapshot = group.element_rows.front()->snapshot};
  row.snapshot.key = ComponentKey{MetadataType::Layout, group.layout_name};
  row.snapshot.metadata = std::move(merged_text);
  row.deployable = true;
  row.change = domain::ChangeKind::UPDATE;
  row.scope = domain::DeployScope::FULL;
  return row;
}

} // namespace

std::expected<PreparedPackage, app_ports::WorkflowError>
prepare_layouts(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                const std::vector<ComparisonRow>& package_rows,
                const concurrency::CancellationProbe& probe) {
  PreparedPackage prepared;
  // A set drops duplicate names, so each layout is retrieved once.
  std::set<std::string> layout_names;
  for (metadata_types::LayoutItemKey& element : comparison::layout_row_item_keys(package_rows)) {
    layout_names.insert(std::move(element.layout_name));
  }
  // With no element rows the rows pass through unchanged, with no cancellation check and no
  // retrieval.
  if (layout_names.empty()) {
    prepared.rows = package_rows;
    return prepared;
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const comparison::ComparisonContents& contents = session.contents();
  auto target_layouts =
      ports.metadata_retriever(contents.target_side, layout_names, contents.api_version, probe);
  if (!target_layouts) {
    // Cancellation aborts the step; any other retrieval error only turns each element row into a
    // failure row carrying the first error message, while non-element rows stay in order.
    if (target_layouts.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(target_layouts.error()));
    }
    const std::string reason = first_message_sanitized(ports, target_layouts.error());
    for (const ComparisonRow& row : package_rows) {
      if (auto element = comparison::build_layout_item_key(row)) {
        prepared.layout_failures.push_back(
            failure_row(row.key(), row.change,
                        fmt::format("Layout '{}' could not be read from the target: {}",
                                    element->layout_name, reason)));
      } else {
        prepared.rows.push_back(row);
      }
    }
    return prepared;
  }

  std::vector<LayoutGroup> groups;
  for (const ComparisonRow& row : package_rows) {
    auto element = comparison::build_layout_item_key(row);
    if (!element) {
      prepared.rows.push_back(row);
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(), [&](const LayoutGroup& candidate) {
      return candidate.layout_name == element->layout_name;
    });
    if (group == groups.end()) {
      // position is the kept-row count at this moment. E.g. rows A, L1.x, B, L1.y, L2.z give L1
      // position 1 and L2 position 2, with A and B kept.
      groups.push_back({element->layout_name, {}, prepared.rows.size(), {}, {}});
      group = std::prev(groups.end());
    }
    // Pointer into package_rows, which outlives the groups within this call.
    group->element_rows.push_back(&row);
    group->selected.push_back({merge_kind(element->kind), element->item_name});
    group->entries.push_back({row.key(), row.change});
  }

  std::vector<std::pair<std::size_t, ComparisonRow>> merged_rows;
  // A group that fails yields one failure row per element row, all with the same text, and neither
  // a layout row nor a merged_layouts entry.
  for (const LayoutGroup& group : groups) {
    auto merged = merge_group(group, *target_layouts);
    if (!merged) {
      for (const LayoutElementEntry& entry : group.entries) {
        prepared.layout_failures.push_back(failure_row(entry.key, entry.change, merged.error()));
      }
      continue;
    }
    merged_rows.emplace_back(group.position, merged_layout_row(group, std::move(*merged)));
    prepared.merged_layouts.emplace(ComponentKey{MetadataType::Layout, group.layout_name},
                                    group.entries);
  }
  // Last first, so that two layouts whose first element rows stood side by side keep their
  // first-seen order at the shared position.
  for (auto merged = merged_rows.rbegin(); merged != merged_rows.rend(); ++merged) {
    // Positions were taken from the kept rows' size while it only grew, so none can exceed it.
    // Continuing the example, L2 goes in at 2 giving A, B, L2, then L1 at 1 giving A, L1, B, L2.
    if (merged->first > prepared.rows.size()) {
      throw std::logic_error("merged layout position beyond the kept rows");
    }
    prepared.rows.insert(prepared.rows.begin() + static_cast<std::ptrdiff_t>(merged->first),
                         std::move(merged->second));
  }
  return prepared;
}

// The field names are deduplicated through a set; with none, prepared is left untouched and
// neither a retrieval nor a cancellation check happens.
std::expected<void, app_ports::WorkflowError>
prepare_tracking_fields(const app_ports::AppPorts& ports,
                        const comparison::ComparisonSession& session, PreparedPackage& prepared,
                        const concurrency::CancellationProbe& probe) {
  const std::vector<std::string> tracking_names =
      comparison::tracking_only_row_names(prepared.rows);
  const std::set<std::string> field_names(tracking_names.begin(), tracking_names.end());
  if (field_names.empty()) {
    return {};
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const comparison::ComparisonContents& contents = session.contents();
  auto target_fields =
      ports.tracking_retriever(contents.target_side, field_names, contents.api_version, probe);
  // Only cancellation aborts; any other retrieval error is kept as the reason and fails every
  // TRACKING_ONLY row below.
  if (!target_fields && target_fields.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
    return std::unexpected(std::move(target_fields.error()));
  }
  const std::string reason =
      target_fields ? std::string() : first_message_sanitized(ports, target_fields.error());
  std::vector<ComparisonRow> kept;
  // Rows are moved into kept in their original order, and prepared.rows is replaced at the end, so
  // failed rows leave the package.
  for (ComparisonRow& row : prepared.rows) {
    if (row.scope != domain::DeployScope::TRACKING_ONLY) {
      kept.push_back(std::move(row));
      continue;
    }
    if (!target_fields) {
      prepared.tracking_failures.push_back(failure_row(
          row.key(), row.change,
          fmt::format("Field '{}' could not be read from the target: {}", row.name(), reason)));
      continue;
    }
    const auto target = target_fields->find(row.name());
    // A field absent from the retrieved map fails with its own message rather than the retrieval
    // reason.
    if (target == target_fields->end()) {
      prepared.tracking_failures.push_back(
          failure_row(row.key(), row.change,
                      fmt::format("Field '{}' is no longer present in the target; its tracking "
                                  "toggles were not deployed.",
                                  row.name())));
      continue;
    }
    // Only the two tracking flags are read from the source document; everything else comes from
    // the target's text.
    const documents::FieldTrackingFlags flags =
        documents::read_field_tracking_flags(row.snapshot.metadata, row.snapshot.path);
    auto merged = merging::merge_field_tracking(target->second, flags.track_history,
                                                flags.track_feed_history);
    if (!merged) {
      prepared.tracking_failures.push_back(failure_row(
          row.key(), row.change,
          display_message(ports, fmt::format("Could not parse the target field document: {}",
                                             merged.error()))));
      continue;
    }
    // The row keeps its TRACKING_ONLY scope and key; only its document becomes the merged target
    // text.
    row.snapshot.metadata = std::move(*merged);
    kept.push_back(std::move(row));
  }
  prepared.rows = std::move(kept);
  return {};
}

} // namespace quillmark::deploy_run
