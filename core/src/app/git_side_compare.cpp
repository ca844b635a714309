// The compare road of a comparison with a repository branch on either side.
#include "app/git_side_compare.h"

#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/compare_run_checks.h"
#include "app/comparison_session_assembly.h"
#include "app/org_pair.h"
#include "comparison/compare_run_cleanup.h"
#include "comparison/comparison_scope.h"
#include "comparison/layout_comparison.h"
#include "comparison/row_rules.h"
#include "dependency/document_reference_scan.h"
#include "dependency/expansion_loop.h"
#include "dependency/reference_discovery.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/retrieve.h"

namespace quillmark::app {
namespace {

using domain::ComparisonRow;
using domain::ComponentSnapshot;
using metadata_types::MetadataType;

std::filesystem::path project_metadata_folder(const std::filesystem::path& project) {
  // Both workspace projects keep their metadata under this fixed folder: git files are written
  // into it and both sides are read back from it.
  return project / "force-app" / "main" / "default";
}

// A selection with no name at all is refused first as Validation; record types are refused next as
// Operation, since they need two orgs; blank names are checked last, so a bundle plus a blank name
// gets the record-type error.
std::optional<app_ports::WorkflowError> check_git_compare_request(const CompareRequest& request) {
  bool any_name = false;
  for (const auto& [type, names] : request.selection) {
    any_name = any_name || !names.empty();
  }
  if (!any_name) {
    return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                         kNothingToCompareText);
  }
  for (const auto& [type, names] : request.selection) {
    if (type == MetadataType::ProductBundle || type == MetadataType::ConstraintModel) {
      return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                           kRecordTypesNeedTwoOrgsText);
    }
  }
  return blank_object_names_check(request.selection);
}

// The org of a side, resolved by its alias; none for a git side.
std::expected<std::optional<domain::AuthorizedOrg>, app_ports::WorkflowError>
resolve_side_org(const app_ports::AppPorts& ports, const domain::Endpoint& side,
                 app_ports::ComparisonSide which, app_ports::Probe probe) {
  const auto* org = std::get_if<domain::AuthorizedOrg>(&side);
  // Any endpoint that is not an authorized org counts as a git side and resolves to an empty
  // optional rather than to an error.
  if (org == nullptr) {
    return std::optional<domain::AuthorizedOrg>{};
  }
  auto resolved = resolve_org_pair(ports.org_lister, org->alias, which, probe);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  return std::optional<domain::AuthorizedOrg>{std::move(*resolved)};
}

std::optional<std::string> instance_version(const std::optional<domain::AuthorizedOrg>& org) {
  // A git side gives no version, so choose_compare_api_version falls back to the other side's
  // version or to its default.
  return org ? org->instance_api_version : std::nullopt;
}

std::expected<std::vector<ComponentSnapshot>, app_ports::WorkflowError>
read_selected_side(const app_ports::AppPorts& ports, MetadataType type,
                   const std::set<std::string>& names, const std::filesystem::path& folder) {
  auto snapshots = ports.local_source_reader(type, folder);
  if (!snapshots) {
    return std::unexpected(std::move(snapshots.error()));
  }
  const metadata_types::TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  // The reader returns every component of the type in the folder; only those whose selection name,
  // derived from the component name by the type's descriptor, was selected are kept.
  std::erase_if(*snapshots, [&](const ComponentSnapshot& snapshot) {
    return !names.contains(
        std::string(comparison::row_selection_name(descriptor, snapshot.key.name)));
  });
  return snapshots;
}

// The objects of the selection that the target org holds. A selection that names no object
// needs no catalogue, and asking for one would cost a CLI run.
std::expected<std::set<std::string>, app_ports::WorkflowError>
known_target_objects(const app_ports::AppPorts& ports, const domain::AuthorizedOrg& target,
                     const domain::SelectionMap& selection, app_ports::Probe probe) {
  if (retrieval::selection_object_names(selection).empty()) {
    return std::set<std::string>{};
  }
  auto listed = ports.object_catalog(target.username, target.alias, probe);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  std::set<std::string> catalogue;
  // The listed names are moved out of the listing, which is not read again.
  for (cli::catalogs::ListedComponent& object : *listed) {
    catalogue.insert(std::move(object.api_name));
  }
  return dependency::selected_target_object_names(catalogue, selection);
}

// State shared by the run's steps: `working` starts as the request's selection and may grow
// through expansion; missing_target_objects is filled only by a target retrieval and `discovery`
// only by a source expansion, and one run takes just one of those roads.
struct GitSideRun {
  const app_ports::AppPorts& ports;
  const CompareRequest& request;
  domain::SelectionMap working;
  domain::DependencyWarnings warnings;
  std::set<std::string> missing_target_objects;
  std::optional<domain::DependencyDiscovery::Found> discovery;
};

std::expected<std::vector<ComparisonRow>, app_ports::WorkflowError>
compare_git_type(GitSideRun& run, MetadataType type, const std::set<std::string>& names,
                 const retrieval::Workspace& workspace, app_ports::Probe probe) {
  const metadata_types::TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  auto source = read_selected_side(run.ports, type, names,
                                   project_metadata_folder(workspace.source_project()));
  if (!source) {
    return std::unexpected(std::move(source.error()));
  }
  // Source is read before target with a cancellation check after each read, so a cancel is noticed
  // between the two.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto target = read_selected_side(run.ports, type, names,
                                   project_metadata_folder(workspace.target_project()));
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  // With layout elements requested, layouts are compared element by element, their notes join the
  // warnings, and the field comparer is never used for them.
  if (type == MetadataType::Layout && run.request.layout_elements) {
    comparison::LayoutDifferences differences =
        comparison::describe_layout_differences(*source, *target);
    std::move(differences.notes.begin(), differences.notes.end(), std::back_inserter(run.warnings));
    return std::move(differences.rows);
  }
  static const std::set<std::string> no_missing_objects;
  // Only child types, those with a parent type, are told which target objects are missing; every
  // other type gets an empty set.
  const std::set<std::string>& missing =
      descriptor.parent_type ? run.missing_target_objects : no_missing_objects;
  return run.ports.field_comparer(descriptor, std::move(*source), *target, missing);
}

ComparisonResult index_git_side_components(GitSideRun& run, domain::Endpoint source_side,
                                           domain::Endpoint target_side,
                                           const std::optional<domain::AuthorizedOrg>& target_org,
                                           std::shared_ptr<retrieval::Workspace> workspace,
                                           std::string_view api_version, app_ports::Probe probe) {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  std::vector<ComparisonRow> rows;
  // Types are compared in the working selection's order, and a failure in any one type fails the
  // whole run, discarding the rows built so far.
  for (const auto& [type, names] : run.working) {
    auto type_rows = compare_git_type(run, type, names, *workspace, probe);
    if (!type_rows) {
      return std::unexpected(std::move(type_rows.error()));
    }
    std::move(type_rows->begin(), type_rows->end(), std::back_inserter(rows));
  }
  // The row rules run once over the combined rows of every type, in this fixed order, before any
  // reference is discovered.
  comparison::custom_suffix_rules(rows);
  comparison::standard_profile_rule(rows);
  comparison::packaged_object_rule(rows);
  comparison::metadata_file_path_rule(rows, run.request.layout_elements);
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  dependency::DiscoveredReferences discovered = dependency::discover_document_references(
      rows, run.discovery ? &*run.discovery : nullptr, run.missing_target_objects, run.warnings);
  const domain::ReferenceOrigins origins = dependency::scan_retrieved_documents(rows, run.warnings);
  // Scope is resolved against the request's original selection, not the working one that expansion
  // may have grown.
  comparison::resolve_comparison_scope(rows, run.request.selection, discovered.dependencies,
                                       discovered.unresolved, origins);
  const comparison::TargetOrgClass target_class =
      developer_edition_check(run.ports.organization_reader, target_org, probe);
  comparison::ComparisonContents contents{
      .source_side = std::move(source_side),
      .target_side = std::move(target_side),
      .rows = std::move(rows),
      .dependency_warnings = run.warnings,
      .dependencies = std::move(discovered.dependencies),
      .unresolved_dependencies = std::move(discovered.unresolved),
      .api_version = std::string(api_version),
      .target_org_class = target_class,
      .allow_best_effort_on_production = run.request.allow_best_effort_on_production,
      .retry_unexpected_errors_alone = run.request.retry_unexpected_errors_alone,
  };
  return new_comparison_session(std::move(contents), std::move(workspace));
}

// An org side as the session keeps it, a git side as its endpoint.
domain::Endpoint side_record(const domain::Endpoint& requested,
                             const std::optional<domain::AuthorizedOrg>& resolved) {
  // A resolved org exists only for an org endpoint, so the std::get cannot throw here; the kept
  // record pairs the alias the request named with the resolved identity.
  if (resolved) {
    return endpoint_identity_snapshot(std::get<domain::AuthorizedOrg>(requested).alias, *resolved);
  }
  return requested;
}

} // namespace

ComparisonResult compare_git_side(const app_ports::AppPorts& ports, const CompareRequest& request,
                                  app_ports::Probe probe) {
  // The request checks and the first cancellation check come before any port is called.
  if (auto refused = check_git_compare_request(request)) {
    return std::unexpected(std::move(*refused));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto source_org =
      resolve_side_org(ports, request.source, app_ports::ComparisonSide::Source, probe);
  if (!source_org) {
    return std::unexpected(std::move(source_org.error()));
  }
  auto target_org =
      resolve_side_org(ports, request.target, app_ports::ComparisonSide::Target, probe);
  if (!target_org) {
    return std::unexpected(std::move(target_org.error()));
  }
  // Both sides are retrieved and compared at the one version this picks, so a single git side
  // defers to the org side's version.
  const std::string api_version =
      choose_compare_api_version(instance_version(*source_org), instance_version(*target_org));
  // `working` starts as a copy of the request's selection; the source expansion below may add
  // names to it, and the git writer copies what it finally holds.
  GitSideRun run{.ports = ports, .request = request, .working = request.selection};

  std::shared_ptr<retrieval::Workspace> workspace;
  // Three roads to a workspace: an org target retrieves the selection from the target and records
  // the objects it lacks; an org source with a git target expands dependencies from the source;
  // two git sides start from an empty prepared workspace.
  if (*target_org) {
    const domain::AuthorizedOrg& target = **target_org;
    auto known = known_target_objects(ports, target, request.selection, probe);
    if (!known) {
      return std::unexpected(std::move(known.error()));
    }
    auto retrieved = ports.object_retriever(target.username, target.username, request.selection,
                                            *known, {}, nullptr, true, api_version, probe);
    if (!retrieved) {
      return std::unexpected(std::move(retrieved.error()));
    }
    workspace = std::move(retrieved->workspace);
    run.missing_target_objects = std::move(retrieved->missing_objects);
  } else if (*source_org) {
    const domain::AuthorizedOrg& source = **source_org;
    static const std::set<std::string> no_target_objects;
    // The target is a git branch here, so the expansion gets an empty set of target objects.
    auto expanded = dependency::run_expansion_iterations(
        ports,
        {source.username, source.username, api_version, no_target_objects, request.selection},
        run.working, run.warnings, probe);
    if (!expanded) {
      return std::unexpected(std::move(expanded.error()));
    }
    workspace = std::move(expanded->workspace);
    run.discovery = std::move(expanded->discovery);
  } else {
    auto prepared = ports.workspace_preparer();
    if (!prepared) {
      return std::unexpected(std::move(prepared.error()));
    }
    workspace = std::move(*prepared);
  }
  // Every failure from here on removes the workspace first and adds any removal error after the
  // run's own messages.
  const auto fail = [&workspace](app_ports::WorkflowError error) {
    return std::unexpected(
        comparison::cleanup_workspace_after_failure(*workspace, std::move(error)));
  };

  // Added once, and only when the source side is a git branch.
  if (std::holds_alternative<domain::GitEndpoint>(request.source)) {
    run.warnings.emplace_back(kGitSourceDiscoveryText);
  }
  const std::pair<const domain::Endpoint*, app_ports::ComparisonSide> sides[] = {
      {&request.source, app_ports::ComparisonSide::Source},
      {&request.target, app_ports::ComparisonSide::Target}};
  // Each git side has the working selection's files written into its own project folder, source
  // before target; org sides are skipped here.
  for (const auto& [side, which] : sides) {
    const auto* git = std::get_if<domain::GitEndpoint>(side);
    if (git == nullptr) {
      continue;
    }
    if (auto cancelled = app_ports::check_cancelled(probe)) {
      return fail(std::move(*cancelled));
    }
    const std::filesystem::path project = which == app_ports::ComparisonSide::Source
                                              ? workspace->source_project()
                                              : workspace->target_project();
    if (auto copied = ports.git_file_writer(*git, run.working, project_metadata_folder(project),
                                            which, probe);
        !copied) {
      return fail(std::move(copied.error()));
    }
  }
  // The workspace pointer is copied, not moved, so `fail` can still remove the workspace if
  // indexing fails; on success the session's clean-up holds its own reference.
  auto session = index_git_side_components(run, side_record(request.source, *source_org),
                                           side_record(request.target, *target_org), *target_org,
                                           workspace, api_version, probe);
  if (!session) {
    // A failure while indexing, cancellation included, removes the workspace through `fail` like
    // every earlier failure after the workspace was made.
    return fail(std::move(session.error()));
  }
  return session;
}

} // namespace quillmark::app
