// Target org class, side identities and the assembly of a comparison session.
#include "app/comparison_session_assembly.h"

#include <atomic>
#include <variant>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/workspace_error.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_documents/product_bundle_document.h"
#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::app {
namespace {

using domain::ComparisonRow;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Compared with the Organization record's type after trimming white space and ignoring ASCII case,
// so " developer edition " also makes the target non-production.
constexpr std::string_view kDeveloperEdition = "Developer Edition";

// Session numbers start at 1 and are never reused in one process; the atomic needs no lock.
std::uint64_t next_session_number() {
  static std::atomic<std::uint64_t> counter{1};
  // fetch_add returns the value before the increment, so the first session gets 1 and the next 2;
  // relaxed ordering suffices because only the uniqueness of each drawn number matters.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// A row can be acted on only when it deploys, changes something and is not limited to permissions;
// a bundle and each of its models must all pass before the model cascades.
bool is_actionable(const ComparisonRow& row) {
  return row.deployable && row.change != domain::ChangeKind::NO_CHANGE &&
         row.scope != domain::DeployScope::PERMISSIONS_ONLY;
}

bool has_active_version(std::string_view constraint_model_document) {
  const auto document =
      revenue_documents::read_constraint_model_document(constraint_model_document);
  // A document that cannot be read yields false, the same as one without an active version, so
  // such a model lands in the inactive set.
  return document && !revenue_documents::collect_active_versions(document->versions).empty();
}

// The tagged models that have no active version in the source, or whose document cannot be
// read: activating them is the user's decision.
std::set<ComponentKey> models_without_active_version(const std::vector<ComparisonRow>& rows,
                                                     const BundleModelLinks& links) {
  // The union of the models linked to any bundle; a model tagging two bundles is counted once.
  std::set<ComponentKey> tagged;
  for (const auto& [bundle, models] : links) {
    tagged.insert(models.begin(), models.end());
  }
  std::set<ComponentKey> inactive;
  for (const ComparisonRow& row : rows) {
    if (row.type() == MetadataType::ConstraintModel && tagged.contains(row.key()) &&
        !has_active_version(row.snapshot.metadata)) {
      inactive.insert(row.key());
    }
  }
  return inactive;
}

// New objects bring all their field rows along; bundles bring the actionable models that
// tag them, unless a model has no active version.
comparison::CascadeSelections cascade_selections(const std::vector<ComparisonRow>& rows,
                                                 const BundleModelLinks& links,
                                                 const std::set<ComponentKey>& inactive_models) {
  std::map<std::string, std::set<ComponentKey>, std::less<>> fields_by_object;
  // by_key points into `rows`, so `rows` must not change size while the cascades are built; the
  // at() calls below expect every link key to be a row key, which holds when the links were built
  // from these same rows.
  std::map<ComponentKey, const ComparisonRow*> by_key;
  for (const ComparisonRow& row : rows) {
    by_key.emplace(row.key(), &row);
    if (row.type() != MetadataType::CustomField) {
      continue;
    }
    // Field rows are grouped by the object part of their dotted name; a name that
    // split_dotted_name cannot split joins no object.
    if (const auto parts = metadata_types::split_dotted_name(row.name())) {
      fields_by_object[std::string(parts->first)].insert(row.key());
    }
  }
  comparison::CascadeSelections cascades;
  for (const ComparisonRow& row : rows) {
    // Record rows have no type descriptor; they never cascade to fields.
    if (row.type().is_data_record() || !metadata_types::is_object_type(row.type()) ||
        row.change != domain::ChangeKind::ADD || !row.deployable) {
      continue;
    }
    // Only a deployable object being added cascades, and it takes every field row of that object
    // whatever each field's own change; an object with no field rows gets no entry.
    if (const auto fields = fields_by_object.find(row.name()); fields != fields_by_object.end()) {
      cascades[row.key()] = fields->second;
    }
  }
  for (const auto& [bundle, models] : links) {
    // The bundle must itself be actionable; a model joins only when it is actionable and not
    // inactive, so a bundle none of whose models qualify gets no entry at all.
    if (!is_actionable(*by_key.at(bundle))) {
      continue;
    }
    for (const ComponentKey& model : models) {
      if (is_actionable(*by_key.at(model)) && !inactive_models.contains(model)) {
        cascades[bundle].insert(model);
      }
    }
  }
  return cascades;
}

void note_models_not_auto_checked(std::vector<ComparisonRow>& rows,
                                  const std::set<ComponentKey>& inactive_models) {
  for (ComparisonRow& row : rows) {
    // The note is appended only where required_by already holds text, and the ends_with test keeps
    // a repeated pass from appending it twice.
    if (row.type() == MetadataType::ConstraintModel && is_actionable(row) &&
        inactive_models.contains(row.key()) && row.required_by &&
        !row.required_by->ends_with(kNotAutoCheckedNote)) {
      *row.required_by += kNotAutoCheckedNote;
    }
  }
}

// The username and org id of an org side; empty texts for a git side.
std::pair<std::string, std::string> org_identity(const domain::Endpoint& side) {
  if (const auto* org = std::get_if<domain::AuthorizedOrg>(&side)) {
    return {org->username, org->org_id};
  }
  return {};
}

} // namespace

comparison::TargetOrgClass developer_edition_check(
    const app_ports::Port<cli::catalogs::OrganizationKind, std::string_view, app_ports::Probe>&
        reader,
    const std::optional<domain::AuthorizedOrg>& target, app_ports::Probe probe) {
  if (!target) {
    return comparison::TargetOrgClass::Unconfirmed;
  }
  if (target->listing_group == domain::OrgListingGroup::Scratch ||
      target->listing_group == domain::OrgListingGroup::Sandbox) {
    return comparison::TargetOrgClass::NonProduction;
  }
  // Scratch orgs and sandboxes never reach this query; every other listing group asks the
  // Organization record.
  const auto kind = reader(target->username, probe);
  if (!kind) {
    return comparison::TargetOrgClass::Unconfirmed;
  }
  // A sandbox flag or a Developer Edition type means non-production; any other answer read
  // successfully is Production.
  if (kind->is_sandbox || text::equals_ignore_ascii_case(
                              text::trim_white_space(kind->organization_type), kDeveloperEdition)) {
    return comparison::TargetOrgClass::NonProduction;
  }
  return comparison::TargetOrgClass::Production;
}

domain::AuthorizedOrg endpoint_identity_snapshot(std::string_view alias,
                                                 const domain::AuthorizedOrg& resolved) {
  domain::AuthorizedOrg snapshot;
  snapshot.alias = alias;
  snapshot.username = resolved.username;
  snapshot.org_id = resolved.org_id;
  // The health screen links to the target org through it.
  snapshot.instance_url = resolved.instance_url;
  // The listing group is reset to Other whatever the resolved org had, so the kept identity
  // carries no scratch or sandbox grouping.
  snapshot.listing_group = domain::OrgListingGroup::Other;
  return snapshot;
}

BundleModelLinks bundle_model_links(const std::vector<ComparisonRow>& rows) {
  // All row keys are gathered first so that a bundle links only to models that are rows of this
  // comparison; a tagging model without a row is dropped, and a bundle with no matching model gets
  // no entry.
  std::set<ComponentKey> keys;
  for (const ComparisonRow& row : rows) {
    keys.insert(row.key());
  }
  BundleModelLinks links;
  for (const ComparisonRow& row : rows) {
    if (row.type() != MetadataType::ProductBundle) {
      continue;
    }
    for (const std::string& model :
         revenue_documents::bundle_tagging_model_names(row.snapshot.metadata)) {
      ComponentKey model_key{MetadataType::ConstraintModel, model};
      if (keys.contains(model_key)) {
        links[row.key()].insert(std::move(model_key));
      }
    }
  }
  return links;
}

std::shared_ptr<comparison::ComparisonSession>
new_comparison_session(comparison::ComparisonContents contents,
                       std::shared_ptr<retrieval::Workspace> workspace) {
  std::tie(contents.source_username, contents.source_org_id) = org_identity(contents.source_side);
  std::tie(contents.target_username, contents.target_org_id) = org_identity(contents.target_side);
  // The lambda holds its own copy of the shared pointer, keeping the workspace alive as long as
  // the clean-up exists; a failed removal becomes an Operation error carrying the removal's
  // display sentence.
  comparison::ComparisonCleanup release = [workspace]() -> std::optional<app_ports::WorkflowError> {
    if (auto cleaned = retrieval::cleanup_workspace(*workspace); !cleaned) {
      return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                           retrieval::display_workspace_error(cleaned.error()));
    }
    return std::nullopt;
  };
  return assemble_comparison_session(
      std::move(contents), comparison::WorkspaceRelease{std::move(workspace), std::move(release)});
}

std::shared_ptr<comparison::ComparisonSession>
assemble_comparison_session(comparison::ComparisonContents contents,
                            comparison::WorkspaceRelease release) {
  // The inactive set feeds both the cascades, which leave those models out, and the note, which
  // tells the user why; the session number is drawn last, one per assembled session.
  const BundleModelLinks links = bundle_model_links(contents.rows);
  const std::set<ComponentKey> inactive_models =
      models_without_active_version(contents.rows, links);
  contents.cascade_selections = cascade_selections(contents.rows, links, inactive_models);
  note_models_not_auto_checked(contents.rows, inactive_models);
  contents.session_number = next_session_number();
  return std::make_shared<comparison::ComparisonSession>(std::move(contents), std::move(release));
}

} // namespace quillmark::app
