// The org-to-org compare run, from the request's checks to row building.
#include "app/compare_run.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/compare_run_checks.h"
#include "app/constraint_models_of_bundles.h"
#include "app/org_pair.h"
#include "comparison/compare_run_cleanup.h"
#include "dependency/expansion_iteration.h"
#include "dependency/expansion_loop.h"
#include "text/white_space.h"

namespace quillmark::app {
namespace {

// Every failure in this file's checks is a Validation error carrying only a fixed sentence.
app_ports::WorkflowError refusal(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, text);
}

// The one org listed under exactly `alias`: bytes, case-sensitive, untrimmed. An alias listed
// twice cannot say which org the user meant.
std::expected<domain::AuthorizedOrg, app_ports::WorkflowError>
find_listed_org(const std::vector<domain::AuthorizedOrg>& orgs, std::string_view alias,
                app_ports::ComparisonSide side) {
  const auto named = [alias](const domain::AuthorizedOrg& org) { return org.alias == alias; };
  // Counting rather than taking the first match rejects both a missing alias (count 0) and a
  // duplicated one (count 2) with the same side-specific sentence; for example, orgs listed as
  // "dev", "Dev" and "dev" give 2 for "dev", which is refused, and 1 for "Dev".
  if (std::count_if(orgs.begin(), orgs.end(), named) != 1) {
    return std::unexpected(refusal(alias_unavailable_text(side)));
  }
  // The count above proved exactly one match, so find_if cannot return end here.
  return *std::find_if(orgs.begin(), orgs.end(), named);
}

// Both aliases must be listed before the identities are looked at, so that an alias that went
// away is reported as such whatever the other org lacks.
std::expected<OrgPair, app_ports::WorkflowError>
resolve_listed_orgs(const app_ports::AppPorts& ports, std::string_view source_alias,
                    std::string_view target_alias, app_ports::Probe probe) {
  // One listing serves both lookups, so source and target are resolved against the same list; a
  // lister failure is passed on unchanged.
  auto orgs = ports.org_lister(probe);
  if (!orgs) {
    return std::unexpected(std::move(orgs.error()));
  }
  // Source is looked up first, so when both aliases are missing the source-side sentence is the
  // one reported.
  auto source = find_listed_org(*orgs, source_alias, app_ports::ComparisonSide::Source);
  if (!source) {
    return std::unexpected(std::move(source.error()));
  }
  auto target = find_listed_org(*orgs, target_alias, app_ports::ComparisonSide::Target);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  OrgPair pair{std::move(*source), std::move(*target)};
  // All four identities must be non-blank; the first blank one, in the order source id, target id,
  // source username, target username, refuses with one shared sentence that does not say which one
  // failed.
  for (const std::string* identity :
       {&pair.source.org_id, &pair.target.org_id, &pair.source.username, &pair.target.username}) {
    if (text::is_blank(*identity)) {
      return std::unexpected(refusal(kOrgIdentitiesUnresolvedText));
    }
  }
  // Runs only once every identity is non-blank, so it never compares empty values.
  if (auto same = check_different_orgs(pair)) {
    return std::unexpected(std::move(*same));
  }
  return pair;
}

// Flattens the target's object catalog into a set of API names; duplicates collapse and the names
// come out sorted, and this set is what the expansion and the retrieval receive.
std::expected<std::set<std::string>, app_ports::WorkflowError>
list_target_objects(const app_ports::AppPorts& ports, const domain::AuthorizedOrg& target,
                    app_ports::Probe probe) {
  auto listed = ports.object_catalog(target.username, target.alias, probe);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  std::set<std::string> names;
  // Names are moved out of the listed components, which are discarded once the loop ends.
  for (cli::catalogs::ListedComponent& object : *listed) {
    names.insert(std::move(object.api_name));
  }
  return names;
}

} // namespace

ComparisonResult run_comparison(const app_ports::AppPorts& ports, const CompareRoads& roads,
                                const CompareRequest& request, app_ports::Probe probe) {
  // Only an org-to-org request stays here; if either side is not an AuthorizedOrg, the whole
  // request goes to the git-side road before any check below runs, so an org source with a git
  // target gets none of the org checks.
  const auto* source = std::get_if<domain::AuthorizedOrg>(&request.source);
  const auto* target = std::get_if<domain::AuthorizedOrg>(&request.target);
  if (source == nullptr || target == nullptr) {
    return roads.git_side(request, probe);
  }
  // The local checks come before any port call, so an invalid request never reaches the org
  // lister; cancellation is then checked once more before that first remote call.
  if (auto refused = check_org_compare_request(*source, *target, request.selection)) {
    return std::unexpected(std::move(*refused));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  // The aliases come from the request, but from here on the listed orgs supply ids, usernames and
  // instance API versions.
  auto orgs = resolve_listed_orgs(ports, source->alias, target->alias, probe);
  if (!orgs) {
    return std::unexpected(std::move(orgs.error()));
  }
  // Computed once and passed to every later port and road, so both sides are read at the same
  // version.
  const std::string api_version = choose_compare_api_version(orgs->source.instance_api_version,
                                                             orgs->target.instance_api_version);
  auto target_objects = list_target_objects(ports, orgs->target, probe);
  if (!target_objects) {
    return std::unexpected(std::move(target_objects.error()));
  }

  // The request's selection stays as the user made it; the bundle step and the expansion grow this
  // copy, and both go on to row building as selection and requested_selection.
  domain::SelectionMap working = request.selection;
  domain::DependencyWarnings warnings;
  // Constraint models of the chosen bundles are added before dependency expansion, so the
  // expansion starts from a selection that already contains them; any notes go into the same
  // warnings list.
  if (auto added = add_constraint_models_of_bundles(ports.bundle_relation_reader, working,
                                                    orgs->source.username, orgs->source.alias,
                                                    api_version, warnings, probe);
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  // The expansion gets the untouched request selection beside the working copy, plus the target's
  // object names; its result carries the workspace and an optional discovery result.
  auto expanded =
      dependency::run_expansion_iterations(ports,
                                           {orgs->source.username, orgs->target.username,
                                            api_version, *target_objects, request.selection},
                                           working, warnings, probe);
  if (!expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  // From here on every failure goes through fail, which removes the workspace before returning the
  // error; failures before this point return directly.
  std::shared_ptr<retrieval::Workspace> workspace = std::move(expanded->workspace);
  // Captures workspace by reference, so once the retrieval replaces it, a later failure removes
  // the retrieval's workspace rather than the expansion's.
  const auto fail = [&workspace](app_ports::WorkflowError error) {
    return std::unexpected(
        comparison::cleanup_workspace_after_failure(*workspace, std::move(error)));
  };
  // Cancellation is checked again before the retrieval, this time with the workspace removed on
  // the way out.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return fail(std::move(*cancelled));
  }

  // The source side is all there already; the retrieval fetches the target side.
  const domain::SelectionMap retrieval_selection =
      dependency::add_constraint_model_definitions(working);
  // Retrieves into the workspace built by the expansion; the port answers with a workspace of its
  // own.
  auto retrieved =
      ports.object_retriever(orgs->source.username, orgs->target.username, retrieval_selection,
                             dependency::selected_target_object_names(*target_objects, working),
                             retrieval_selection, workspace, true, api_version, probe);
  if (!retrieved) {
    return fail(std::move(retrieved.error()));
  }
  // Later steps and any cleanup use the workspace the retrieval returned.
  workspace = retrieved->workspace;

  // Document synthesis reads the expanded selection, the resolved orgs and the retrieved
  // workspace; a failure here also removes the workspace.
  auto documents = roads.revenue_cloud_documents(ports.bundle_document_writer, working, *orgs,
                                                 api_version, *workspace, probe);
  if (!documents) {
    return fail(std::move(documents.error()));
  }
  // Row building gets the record whole, warnings included.
  for (const std::string& warning : documents->warnings) {
    // Document warnings are merged into the shared list rather than kept apart, so row building
    // sees a single list.
    domain::push_dependency_warning(warnings, warning);
  }

  // Holds references into locals and the request, so inputs must not outlive this call;
  // tooling_dependencies is null when the expansion produced no discovery result.
  const OrgComparisonInputs inputs{
      .ports = ports,
      .source_alias = source->alias,
      .target_alias = target->alias,
      .orgs = *orgs,
      .selection = working,
      .requested_selection = request.selection,
      .retrieved = *retrieved,
      .tooling_dependencies = expanded->discovery ? &*expanded->discovery : nullptr,
      .warnings = warnings,
      .layout_elements = request.layout_elements,
      .api_version = api_version,
      .revenue_cloud = *documents,
      .allow_best_effort_on_production = request.allow_best_effort_on_production,
      .retry_unexpected_errors_alone = request.retry_unexpected_errors_alone,
  };
  // Row building is the last step; on failure the workspace is removed, and on success the session
  // is returned with no cleanup.
  auto session = roads.org_to_org(inputs, probe);
  if (!session) {
    return fail(std::move(session.error()));
  }
  return session;
}

} // namespace quillmark::app
