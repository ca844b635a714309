// Container listing, pairing, the rows decided without a document, and the retrieve.
#include "permission_sync/permission_transfer_plan.h"

#include <algorithm>

namespace quillmark::permission_sync {
namespace {

using documents::PermissionComponentKey;
using domain::PermissionTransferStatus;

// The error each cancellation check in this file returns, with its second member left empty.
FlsSyncError cancelled() {
  return {FlsSyncError::Cancelled{}, std::nullopt};
}

// With no selection at all, every container counts as selected; otherwise the container's kind and
// API name must be a key in the set.
bool is_selected(const std::optional<SelectedContainers>& selected,
                 const domain::PermissionContainer& container) {
  return !selected || selected->contains({container.kind, container.api_name});
}

// Lists one org's containers through the catalog, wrapping a catalog failure in an FlsSyncError
// whose second member is empty.
std::expected<std::vector<domain::PermissionContainer>, FlsSyncError>
list_containers(const PermissionContainerCatalog& catalog, std::string_view alias,
                const concurrency::CancellationProbe& probe) {
  auto listed = catalog.query_permission_containers(alias, probe);
  if (!listed) {
    return std::unexpected(FlsSyncError{listed.error(), std::nullopt});
  }
  return std::move(*listed);
}

// Rows for the creatable containers the user left out: the licence they lack when the target
// lacks it, else the plain "not selected".
std::expected<void, FlsSyncError>
push_unselected_creatable_rows(const PermissionSyncRequest& request,
                               const std::vector<domain::PermissionContainer>& unselected,
                               const std::vector<domain::PermissionSubject>& subjects,
                               PermissionTransferPlan& plan,
                               const concurrency::CancellationProbe& probe) {
  // With nothing left out, no licence map is built and no licence look-up is made.
  if (unselected.empty()) {
    return {};
  }
  // The preset documents go in by pointer, null when there are none, so the licence map can fall
  // back to the licence source.
  const permission_sync::PermissionDocumentTexts* presets =
      request.preset_source_documents ? &*request.preset_source_documents : nullptr;
  auto licenses = permission_sync::build_container_license_map(unselected, presets,
                                                               request.license_source.get(), probe);
  // Only a Message failure carries text; any other alternative of the transfer error is reported
  // as a cancellation.
  if (!licenses) {
    const auto* failed =
        std::get_if<merging::PermissionTransferError::Message>(&licenses.error().value);
    if (failed == nullptr) {
      return std::unexpected(cancelled());
    }
    return std::unexpected(fls_message_error(failed->text));
  }
  for (const domain::PermissionContainer& container : unselected) {
    // The row says "not selected" unless a known licence is found missing from the target below.
    std::string message{kNotSelected};
    const auto license = licenses->find({container.kind, container.api_name});
    // Both are needed: a licence bound to this container, and a source to list the target's
    // licences; without a source the row stays "not selected".
    if (license != licenses->end() && request.license_source) {
      // The target's licence state lives in the plan, so every container in this loop shares it
      // and the plan returns it.
      if (auto listed =
              ensure_target_licenses(*request.license_source, plan.target_licenses, probe);
          !listed) {
        return std::unexpected(listed.error());
      }
      // A block text replaces the default message; no block text keeps "not selected".
      if (std::optional<std::string> blocked =
              license_block_text(plan.target_licenses, license->second)) {
        message = std::move(*blocked);
      }
    }
    push_skipped_container_rows(plan.rows, container, subjects, message);
  }
  return {};
}

} // namespace

// Order: list source and target, validate both, match them, write rows for the matched outcomes,
// split pairs and creatable containers by selection, write the rows of those left out, then
// retrieve. Cancellation is checked between steps.
std::expected<PermissionTransferPlan, FlsSyncError>
plan_permission_rows(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
                     const std::optional<SelectedContainers>& selected,
                     const concurrency::CancellationProbe& probe) {
  PermissionTransferPlan plan;
  // With no fields and no other subjects, the empty plan comes back before any catalog call, with
  // no rows and has_work false.
  if (selection.fields.empty() && selection.other_subjects.empty()) {
    return plan;
  }
  if (probe.is_cancelled()) {
    return std::unexpected(cancelled());
  }
  std::vector<domain::PermissionContainer> source_containers;
  // Preset documents supply the source containers from their keys, so the source org is not
  // listed.
  if (request.preset_source_documents) {
    source_containers =
        permission_sync::containers_from_documents(*request.preset_source_documents);
  } else {
    auto listed = list_containers(*request.container_catalog, request.source_alias, probe);
    if (!listed) {
      return std::unexpected(listed.error());
    }
    source_containers = std::move(*listed);
  }
  if (probe.is_cancelled()) {
    return std::unexpected(cancelled());
  }
  auto target_containers = list_containers(*request.container_catalog, request.target_alias, probe);
  if (!target_containers) {
    return std::unexpected(target_containers.error());
  }
  if (probe.is_cancelled()) {
    return std::unexpected(cancelled());
  }
  // The source list is checked before the target list; the first invalid list's message ends the
  // plan.
  for (const auto* list : {&source_containers, &*target_containers}) {
    if (auto valid = validate_container_list(*list); !valid) {
      return std::unexpected(fls_message_error(valid.error()));
    }
  }
  // Subjects are sorted once, so each container's rows follow the same subject order.
  const std::vector<domain::PermissionSubject> subjects = sorted_permission_subjects(selection);
  ContainerMatch match = match_permission_containers(source_containers, *target_containers);

  for (const ContainerOutcome& outcome : match.outcomes) {
    if (probe.is_cancelled()) {
      return std::unexpected(cancelled());
    }
    PermissionTransferStatus status = outcome.status;
    // A failed container the user did not select is reported as skipped; every other status, and
    // the outcome's message, pass through unchanged.
    if (status == PermissionTransferStatus::FAILED && !is_selected(selected, outcome.container)) {
      status = PermissionTransferStatus::SKIPPED;
    }
    // Each container gets one row per subject, all starting from an empty grant.
    for (const domain::PermissionSubject& subject : subjects) {
      plan.rows.push_back(domain::new_permission_transfer_row(
          outcome.container, subject, domain::empty_permission_grant(subject), status,
          outcome.message));
    }
  }

  std::vector<domain::PermissionContainer> unselected_creatable;
  // Selected pairs move into the plan; unselected ones only get their skipped rows.
  for (MatchedContainerPair& pair : match.pairs) {
    if (is_selected(selected, pair.container)) {
      plan.pairs.push_back(std::move(pair));
    } else {
      push_skipped_container_rows(plan.rows, pair.container, subjects, kNotSelected);
    }
  }
  for (domain::PermissionContainer& container : match.creatable) {
    (is_selected(selected, container) ? plan.creatable : unselected_creatable)
        .push_back(std::move(container));
  }
  // A licence failure here abandons the whole plan, including the rows already written.
  if (auto pushed =
          push_unselected_creatable_rows(request, unselected_creatable, subjects, plan, probe);
      !pushed) {
    return std::unexpected(pushed.error());
  }
  // Nothing selected to deploy: the rows are the whole answer, has_work stays false and nothing is
  // retrieved.
  if (plan.pairs.empty() && plan.creatable.empty()) {
    return plan;
  }
  plan.has_work = true;

  // Pairs need both documents; creatable containers need only their source document, as the target
  // has none yet.
  retrieval::PermissionKeys source_keys;
  retrieval::PermissionKeys target_keys;
  for (const MatchedContainerPair& pair : plan.pairs) {
    source_keys.insert(pair.source_key);
    target_keys.insert(pair.target_key);
  }
  for (const domain::PermissionContainer& container : plan.creatable) {
    source_keys.insert(documents::new_permission_component_key(container.kind, container.api_name));
  }
  // Preset documents already hold the source side, so only target documents are retrieved.
  if (request.preset_source_documents) {
    source_keys.clear();
  }
  // For example, preset documents with only creatable containers leave both sets empty: has_work
  // is true but retrieved stays empty.
  if (source_keys.empty() && target_keys.empty()) {
    return plan;
  }
  const retrieval::PermissionSubjects subject_set{subjects.begin(), subjects.end()};
  auto retrieved = request.retrieve(request.source_alias, request.target_alias, source_keys,
                                    target_keys, subject_set, probe);
  if (!retrieved) {
    // A retrieve failure is wrapped the same way as a listing failure.
    return std::unexpected(FlsSyncError{std::move(retrieved.error()), std::nullopt});
  }
  plan.retrieved = std::move(*retrieved);
  return plan;
}

} // namespace quillmark::permission_sync
