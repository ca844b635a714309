// The target health check and the target fix of the App: the requests built from the session,
// and the two facade operations that hand them to their ports.
#include "app/target_fix_requests.h"

#include <array>
#include <map>

#include "app/app.h"
#include "domain/endpoint_label.h"

namespace quillmark::app {
namespace {

using bundle_transfer::BundleObject;

// Leaves whose copy can be deleted and made anew without taking other records along.
constexpr std::array<BundleObject, 3> kDeletableObjects = {BundleObject::ProductRelatedComponent,
                                                           BundleObject::ProductSellingModelOption,
                                                           BundleObject::PricebookEntry};

// Only bundle rows that carry records, are deployable and have an actual change qualify; an
// unchanged bundle is never planned for a fix.
bool travels_as_bundle_records(const domain::ComparisonRow& row) {
  return row.type() == metadata_types::MetadataType::ProductBundle &&
         row.scope == domain::DeployScope::RECORDS && row.deployable &&
         row.change != domain::ChangeKind::NO_CHANGE;
}

} // namespace

// Documents are keyed by bundle name; if two qualifying rows shared a name, emplace would keep the
// first one met.
bundle_transfer::BundleDocuments
selected_bundle_documents(const std::vector<domain::ComparisonRow>& rows,
                          const std::set<metadata_types::ComponentKey>& selection) {
  bundle_transfer::BundleDocuments documents;
  for (const domain::ComparisonRow& row : rows) {
    if (travels_as_bundle_records(row) && selection.contains(row.key())) {
      documents.emplace(row.name(), row.snapshot.metadata);
    }
  }
  return documents;
}

// Entries of `chosen` are positions in `findings`; positions past the end are never visited and so
// are ignored, and a chosen finding needs to be fixable and to carry a delete id.
std::vector<bundle_transfer::DeleteGroup>
target_fix_deletions(const std::vector<bundle_transfer::TargetFinding>& findings,
                     const std::set<std::size_t>& chosen) {
  std::map<BundleObject, std::vector<std::string>> ids_by_object;
  for (std::size_t position = 0; position < findings.size(); ++position) {
    const bundle_transfer::TargetFinding& finding = findings[position];
    if (chosen.contains(position) && finding.fixable && finding.delete_id) {
      ids_by_object[finding.object_kind].push_back(*finding.delete_id);
    }
  }
  std::vector<bundle_transfer::DeleteGroup> groups;
  // Groups follow the order of kDeletableObjects and leave out every other object kind, so a
  // chosen finding on an object outside the list is dropped; for example, ids for a pricebook
  // entry and a related component give the related component's group first.
  for (const BundleObject object : kDeletableObjects) {
    if (auto found = ids_by_object.find(object); found != ids_by_object.end()) {
      groups.push_back(
          {std::string(bundle_transfer::bundle_object_api_name(object)), std::move(found->second)});
    }
  }
  return groups;
}

std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>
App::plan_target_fix(const comparison::ComparisonSession& session,
                     const std::set<metadata_types::ComponentKey>& selection,
                     const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const comparison::ComparisonContents& contents = session.contents();
  // The fields are filled by position from the session contents, in the order the request type
  // declares them.
  bundle_transfer::BundleTransferRequest request{
      contents.source_username,
      contents.target_username,
      domain::endpoint_label(contents.source_side),
      domain::endpoint_label(contents.target_side),
      selected_bundle_documents(session.rows(), selection),
      contents.api_version};
  // When no selected bundle qualifies, an empty plan is returned without calling the planner port.
  if (request.documents.empty()) {
    return bundle_transfer::TargetFixPlan{};
  }
  return ports_.target_fix_planner(request, probe);
}

std::expected<bundle_transfer::TargetFixResult, app_ports::WorkflowError>
App::apply_target_fix(const comparison::ComparisonSession& session,
                      const std::vector<bundle_transfer::TargetFinding>& findings,
                      const std::set<std::size_t>& chosen,
                      const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  // Only the target username and the api version are taken from the session; the deletions come
  // from the findings alone.
  bundle_transfer::TargetFixRequest request{session.contents().target_username,
                                            target_fix_deletions(findings, chosen),
                                            session.contents().api_version};
  // With no group to delete, an empty result is returned and the applier port is never called.
  if (request.groups.empty()) {
    return bundle_transfer::TargetFixResult{};
  }
  return ports_.target_fix_applier(request, probe);
}

} // namespace quillmark::app
