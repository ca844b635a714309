// The org-to-org road of a compare once both orgs are retrieved.
#include "app/org_comparison.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/comparison_session_assembly.h"
#include "app/revenue_cloud_rows.h"
#include "comparison/comparison_scope.h"
#include "comparison/layout_comparison.h"
#include "comparison/row_rules.h"
#include "dependency/document_reference_scan.h"
#include "dependency/reference_discovery.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::app {
namespace {

using domain::ComparisonRow;
using domain::ComponentSnapshot;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using metadata_types::TypeDescriptor;

// Both the bundle document writer and the per-type reads resolve a side's folder through this one
// function, so the documents written by synthesize_revenue_cloud_documents land where compare_type
// later reads that type.
std::filesystem::path metadata_folder(const std::filesystem::path& project) {
  return project / "force-app" / "main" / "default";
}

// An unselected type yields a reference to one shared empty set rather than a copy, so callers can
// test emptiness or iterate without allocating.
const std::set<std::string>& selected_names(const domain::SelectionMap& selection,
                                            MetadataType type) {
  static const std::set<std::string> none;
  const auto found = selection.find(type);
  return found == selection.end() ? none : found->second;
}

// Reads one side of a type and keeps only the selected components, so that the rest of a
// retrieved type never reaches the comparer.
std::expected<std::vector<ComponentSnapshot>, app_ports::WorkflowError>
read_selected(const app_ports::AppPorts& ports, MetadataType type, const TypeDescriptor& descriptor,
              const std::set<std::string>& names, const std::filesystem::path& folder) {
  // A reader failure, including an unfilled reader port, is passed up unchanged and no snapshot of
  // this side is kept.
  auto snapshots = ports.local_source_reader(type, folder);
  if (!snapshots) {
    return std::unexpected(std::move(snapshots.error()));
  }
  // The snapshot's name is first mapped through row_selection_name for this descriptor and only
  // then looked up, so a component survives only when its mapped name is in the selection; an
  // empty name set therefore drops every snapshot.
  std::erase_if(*snapshots, [&](const ComponentSnapshot& snapshot) {
    return !names.contains(
        std::string(comparison::row_selection_name(descriptor, snapshot.key.name)));
  });
  return snapshots;
}

std::expected<std::vector<ComparisonRow>, app_ports::WorkflowError>
compare_type(const OrgComparisonInputs& inputs, MetadataType type,
             const std::set<std::string>& names, const std::filesystem::path& source_folder,
             const std::filesystem::path& target_folder, app_ports::Probe probe) {
  const TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  // Cancellation is checked before each read and before the compare, so a cancelled run stops
  // between port calls instead of starting the next one.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto source = read_selected(inputs.ports, type, descriptor, names, source_folder);
  if (!source) {
    return std::unexpected(std::move(source.error()));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto target = read_selected(inputs.ports, type, descriptor, names, target_folder);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  std::vector<ComparisonRow> rows;
  // In elements mode layouts skip the field comparer entirely; their rows come from the layout
  // differ and its notes go straight into the run's warnings.
  if (type == MetadataType::Layout && inputs.layout_elements) {
    comparison::LayoutDifferences differences =
        comparison::describe_layout_differences(*source, *target);
    rows = std::move(differences.rows);
    // Notes are not dependency findings: they are kept whole, beyond the warnings' cap.
    std::move(differences.notes.begin(), differences.notes.end(),
              std::back_inserter(inputs.warnings));
  } else {
    // Only types with a parent type are told which objects the target lacks; top-level types get a
    // static empty set so the comparer always receives a valid reference.
    static const std::set<std::string> no_missing_objects;
    const std::set<std::string>& missing =
        descriptor.parent_type ? inputs.retrieved.missing_objects : no_missing_objects;
    // The source snapshots are moved into the comparer while the target is passed as is; a
    // comparer failure aborts this type and, through the caller, the whole compare.
    auto compared = inputs.ports.field_comparer(descriptor, std::move(*source), *target, missing);
    if (!compared) {
      return std::unexpected(std::move(compared.error()));
    }
    rows = std::move(*compared);
  }
  // This runs after either compare path and overrides what it set: for a non-deployable type every
  // row gets the same reason, for example "<package_xml_name> deployment is not supported yet.".
  if (!descriptor.deployable) {
    const std::string reason =
        fmt::format("{} deployment is not supported yet.", descriptor.package_xml_name);
    for (ComparisonRow& row : rows) {
      row.deployable = false;
      row.block_reason = reason;
    }
  }
  return rows;
}

// The types whose access a permission set grants and that stand on their own (custom fields
// always have rows from the comparison).
std::vector<MetadataType> permission_types() {
  // Four types are always listed; CustomTab and RecordType are added only when the catalogue
  // resolves their names, otherwise they are skipped without error.
  std::vector<MetadataType> types{MetadataType::CustomObject, MetadataType::PlatformEvent,
                                  MetadataType::ApexClass, MetadataType::ApexPage};
  for (const std::string_view name : {"CustomTab", "RecordType"}) {
    if (const auto type = metadata_types::metadata_type_from_name(name)) {
      types.push_back(*type);
    }
  }
  return types;
}

// A selected component that neither side holds still has access that can be granted.
ComparisonRow permission_only_row(ComponentKey key) {
  // The snapshot carries only the key and no metadata, and the row is marked as an unchanged
  // component whose deploy touches permissions only.
  ComparisonRow row{.snapshot = ComponentSnapshot{.key = std::move(key)}};
  row.deployable = true;
  row.change = domain::ChangeKind::NO_CHANGE;
  row.scope = domain::DeployScope::PERMISSIONS_ONLY;
  return row;
}

// True when some row was added.
bool add_permission_only_rows(std::vector<ComparisonRow>& rows,
                              const domain::SelectionMap& selection) {
  // Only rows present before this call are searched, and the names lacking a row are gathered into
  // `missing` before anything is pushed, because push_back may reallocate and leave the string
  // views in with_row dangling.
  const std::size_t compared = rows.size();
  // The list is built once, on the first call, and reused by every later call.
  static const std::vector<MetadataType> types = permission_types();
  for (const auto& [type, names] : selection) {
    if (std::find(types.begin(), types.end(), type) == types.end()) {
      continue;
    }
    std::set<std::string_view> with_row;
    for (std::size_t index = 0; index < compared; ++index) {
      if (rows[index].type() == type) {
        with_row.insert(rows[index].name());
      }
    }
    std::vector<ComponentKey> missing;
    for (const std::string& name : names) {
      if (!with_row.contains(name)) {
        missing.push_back({type, name});
      }
    }
    for (ComponentKey& key : missing) {
      rows.push_back(permission_only_row(std::move(key)));
    }
  }
  // Reports whether rows grew, so the caller re-sorts only when permission-only rows were appended
  // after the compared ones.
  return rows.size() != compared;
}

// The writer is built later than the compare: until then the selected bundles and models are
// compared without documents and their rows say why they cannot be carried across.
app_ports::RevenueCloudDocumentsResult documents_unavailable(const app_ports::WorkflowError& error,
                                                             bool bundles_selected,
                                                             bool models_selected) {
  // The error text becomes one warning plus a failure for each selected type; apply_record_rule
  // reads those type failures to block the bundle or model rows with this text.
  app_ports::RevenueCloudDocumentsResult result;
  const std::string text = app_ports::workflow_error_text(error);
  result.warnings.push_back(text);
  if (bundles_selected) {
    result.type_failures.emplace(MetadataType::ProductBundle, text);
  }
  if (models_selected) {
    result.type_failures.emplace(MetadataType::ConstraintModel, text);
  }
  return result;
}

} // namespace

std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError>
synthesize_revenue_cloud_documents(
    const app_ports::Port<app_ports::RevenueCloudDocumentsResult,
                          const app_ports::BundleDocumentRequest&, app_ports::Probe>& writer,
    const domain::SelectionMap& selection, const OrgPair& orgs, std::string_view api_version,
    const retrieval::Workspace& workspace, app_ports::Probe probe) {
  const std::set<std::string>& bundles = selected_names(selection, MetadataType::ProductBundle);
  const std::set<std::string>& models = selected_names(selection, MetadataType::ConstraintModel);
  // With neither bundles nor models selected, the empty result is returned before any cancellation
  // check and the writer is never called.
  if (bundles.empty() && models.empty()) {
    return app_ports::RevenueCloudDocumentsResult{};
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const app_ports::BundleDocumentRequest request{
      .source_username = orgs.source.username,
      .target_username = orgs.target.username,
      .source_alias = orgs.source.alias,
      .target_alias = orgs.target.alias,
      .bundle_names = bundles,
      .model_names = models,
      .api_version = std::string(api_version),
      .source_folder = metadata_folder(workspace.source_project()),
      .target_folder = metadata_folder(workspace.target_project()),
  };
  auto written = writer(request, probe);
  // Only the writer's "port unavailable" error is turned into a successful result with blocked
  // types; any other error, cancellation included, is returned as a failure.
  if (!written && written.error() ==
                      app_ports::unavailable_port_error(app_ports::PortId::BundleDocumentWriter)) {
    return documents_unavailable(written.error(), !bundles.empty(), !models.empty());
  }
  return written;
}

std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
compare_org_to_org(const OrgComparisonInputs& inputs, app_ports::Probe probe) {
  // Cancellation is checked up front, so a run that was cancelled before this call does not start
  // reading either project.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const std::shared_ptr<retrieval::Workspace>& workspace = inputs.retrieved.workspace;
  const std::filesystem::path source_folder = metadata_folder(workspace->source_project());
  const std::filesystem::path target_folder = metadata_folder(workspace->target_project());

  std::vector<ComparisonRow> rows;
  // Types are compared in selection order and their rows appended; the first failing type discards
  // every row built so far and fails the whole compare.
  for (const auto& [type, names] : inputs.selection) {
    auto type_rows = compare_type(inputs, type, names, source_folder, target_folder, probe);
    if (!type_rows) {
      return std::unexpected(std::move(type_rows.error()));
    }
    std::move(type_rows->begin(), type_rows->end(), std::back_inserter(rows));
  }

  // These rules see only the compared rows, because the permission-only rows are added after them.
  comparison::custom_suffix_rules(rows);
  comparison::standard_profile_rule(rows);
  comparison::packaged_object_rule(rows);
  comparison::metadata_file_path_rule(rows, inputs.layout_elements);

  // Re-sorting by key happens only when rows were added; the stable sort keeps rows with equal
  // keys in the order they were produced.
  if (add_permission_only_rows(rows, inputs.selection)) {
    std::stable_sort(rows.begin(), rows.end(), [](const ComparisonRow& a, const ComparisonRow& b) {
      return a.key() < b.key();
    });
  }

  // The target class decides the record rule below and is also stored in the session contents.
  const comparison::TargetOrgClass target_class =
      developer_edition_check(inputs.ports.organization_reader, inputs.orgs.target, probe);
  // The record rule must run before the expression set rule, which reads the deployable flag of
  // model rows that apply_record_rule sets.
  apply_record_rule(rows, inputs.revenue_cloud, target_class,
                    inputs.allow_best_effort_on_production);
  apply_expression_set_rule(rows);
  push_bundle_warnings(rows, inputs.warnings);

  // This is the last cancellation check; reference discovery and session assembly run to the end
  // once it passes.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  dependency::DiscoveredReferences discovered = dependency::discover_document_references(
      rows, inputs.tooling_dependencies, inputs.retrieved.missing_objects, inputs.warnings);
  // Origins found in the documents are collected before the bundle origins are added, so
  // add_bundle_origins fills only models that have no origin yet.
  domain::ReferenceOrigins origins = dependency::scan_retrieved_documents(rows, inputs.warnings);
  add_bundle_origins(rows, origins);
  comparison::resolve_comparison_scope(rows, inputs.requested_selection, discovered.dependencies,
                                       discovered.unresolved, origins);

  comparison::ComparisonContents contents{
      .source_side = endpoint_identity_snapshot(inputs.source_alias, inputs.orgs.source),
      .target_side = endpoint_identity_snapshot(inputs.target_alias, inputs.orgs.target),
      .rows = std::move(rows),
      .dependency_warnings = inputs.warnings,
      .dependencies = std::move(discovered.dependencies),
      .unresolved_dependencies = std::move(discovered.unresolved),
      .api_version = std::string(inputs.api_version),
      .target_org_class = target_class,
      .allow_best_effort_on_production = inputs.allow_best_effort_on_production,
      .retry_unexpected_errors_alone = inputs.retry_unexpected_errors_alone,
  };
  // The session takes its own share of the workspace, so the retrieved projects stay alive for as
  // long as the session does.
  return new_comparison_session(std::move(contents), workspace);
}

} // namespace quillmark::app
