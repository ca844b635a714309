// Loading, merging and keeping the changed permission documents.
#include "permission_sync/changed_permission_documents.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "merging/permission_merger.h"
#include "permission_sync/new_permission_set_document.h"

namespace quillmark::permission_sync {
namespace {

using documents::PermissionComponentKey;
using documents::PermissionDocument;
using domain::PermissionTransferStatus;

// Message for subjects the merge reports as required fields, which are skipped.
constexpr std::string_view kRequiredField =
    "Required fields do not support field-level security and were skipped.";
// Used for an unrecognised value that carries no text, which the merge gives for a record type
// that is the default in the target.
constexpr std::string_view kDefaultRecordType =
    "The record type is the default one in the target container, so it cannot be hidden there; "
    "the permission was left unchanged.";
constexpr std::string_view kNoChange = "The permission requires no change.";

// Carries no message, only the cancelled kind.
FlsSyncError sync_cancelled() {
  return {FlsSyncError::Cancelled{}, std::nullopt};
}

// A null file set and a missing key both give the caller's missing text. A present file goes to
// the loader, whose own error passes through.
std::expected<PermissionDocument, std::string>
load_retrieved(const retrieval::PermissionFiles* files, const PermissionComponentKey& key,
               std::string_view missing) {
  if (files == nullptr) {
    return std::unexpected(std::string{missing});
  }
  const auto found = files->find(key);
  if (found == files->end()) {
    return std::unexpected(std::string{missing});
  }
  return documents::load_permission_document(found->second, key);
}

// Rows of the subjects that need no deployment, then the pending changes and the component.
std::expected<void, FlsSyncError> record_merge(const domain::PermissionContainer& container,
                                               const PermissionComponentKey& key,
                                               merging::PermissionMergeOutcome outcome,
                                               std::vector<domain::PermissionTransferRow>& rows,
                                               ChangedPermissionDocuments& built,
                                               std::string_view no_component_text) {
  // Every skipped row gets SKIPPED status and is appended to the shared rows in the order the
  // loops below run: required fields, then unrecognised values, then subjects that need no change.
  const auto skipped = [&](const domain::PermissionSubject& subject, domain::PermissionGrant grant,
                           std::string_view message) {
    rows.push_back(domain::new_permission_transfer_row(container, subject, grant,
                                                       PermissionTransferStatus::SKIPPED, message));
  };
  for (const domain::PermissionSubject& subject : outcome.required_field_subjects) {
    skipped(subject, domain::empty_permission_grant(subject), kRequiredField);
  }
  for (const auto& [subject, value] : outcome.unrecognised_values) {
    skipped(subject, domain::empty_permission_grant(subject),
            value ? fmt::format("The value '{}' is not recognized, so the permission was left "
                                "unchanged.",
                                *value)
                  : std::string{kDefaultRecordType});
  }
  for (const domain::PermissionSubject& subject : outcome.no_change_subjects) {
    const auto desired = outcome.desired_grants.find(subject);
    if (desired == outcome.desired_grants.end()) {
      // A subject reported as already matching must also have a desired grant. Otherwise its
      // skipped row would have no grant to show, so this throws.
      throw std::logic_error{"desired grant for already-matching subject"};
    }
    skipped(subject, desired->second, kNoChange);
  }
  std::vector<PendingPermissionChange> pending;
  // Pending changes are the desired grants minus the subjects that already match.
  for (const auto& [subject, grant] : outcome.desired_grants) {
    if (!outcome.no_change_subjects.contains(subject)) {
      pending.push_back({subject, grant});
    }
  }
  // With nothing pending, no component is recorded even if a merged document exists, so nothing is
  // deployed for this container.
  if (pending.empty()) {
    return {};
  }
  // Pending changes without a merged document are an error. The container's skipped rows already
  // pushed stay in rows.
  if (!outcome.merged_document) {
    return std::unexpected(fls_message_error(std::string{no_component_text}));
  }
  built.components.push_back({key, std::move(outcome.merged_document->text)});
  // Pending changes are stored under the same key as the component, so its deployment outcome can
  // later be spread over them.
  built.pending.insert_or_assign(key, std::move(pending));
  return {};
}

} // namespace

std::expected<PermissionDocument, std::string>
load_source_permission_document(const PermissionSyncRequest& request,
                                const std::optional<retrieval::PermissionRetrieveResult>& retrieved,
                                const PermissionComponentKey& key) {
  // Preset source documents, when given, are the only source consulted, and the retrieved source
  // files are ignored even if present.
  if (request.preset_source_documents) {
    const auto found = request.preset_source_documents->find(key);
    if (found == request.preset_source_documents->end()) {
      return std::unexpected(
          std::string{"Preset source permission metadata is missing a requested component"});
    }
    return documents::parse_permission_document(key, found->second);
  }
  return load_retrieved(retrieved ? &retrieved->source_files : nullptr, key,
                        "Retrieved source permission metadata is missing a requested component");
}

// Matched pairs are merged first, then creatable containers, each group in container order.
// Cancellation is checked before each container, and rows already appended stay in rows when the
// call returns early.
std::expected<ChangedPermissionDocuments, FlsSyncError> build_changed_permission_documents(
    const PermissionSyncRequest& request, std::vector<domain::PermissionTransferRow>& rows,
    const std::vector<MatchedContainerPair>& pairs,
    const std::vector<domain::PermissionContainer>& creatable,
    const std::optional<retrieval::PermissionRetrieveResult>& retrieved,
    const domain::FlsSelection& selection, domain::FlsMode mode,
    TargetLicenseState& target_licenses, const concurrency::CancellationProbe& probe) {
  ChangedPermissionDocuments built;
  // The container map is keyed by source key for matched pairs and by a newly built key for
  // created ones.
  for (const MatchedContainerPair& pair : pairs) {
    built.containers.insert_or_assign(pair.source_key, pair.container);
  }
  for (const domain::PermissionContainer& container : creatable) {
    built.containers.insert_or_assign(
        documents::new_permission_component_key(container.kind, container.api_name), container);
  }
  // Sorted subjects are used only to fill skipped rows for a container blocked by its license.
  const std::vector<domain::PermissionSubject> subjects = sorted_permission_subjects(selection);

  // Pointers are sorted so the containers are not copied. Stable sort keeps input order among
  // containers that compare equal.
  std::vector<const MatchedContainerPair*> sorted_pairs;
  for (const MatchedContainerPair& pair : pairs) {
    sorted_pairs.push_back(&pair);
  }
  std::ranges::stable_sort(sorted_pairs, [](const auto* a, const auto* b) {
    return domain::compare_permission_containers(a->container, b->container);
  });
  for (const MatchedContainerPair* pair : sorted_pairs) {
    if (probe.is_cancelled()) {
      return std::unexpected(sync_cancelled());
    }
    auto source = load_source_permission_document(request, retrieved, pair->source_key);
    if (!source) {
      return std::unexpected(fls_message_error(std::move(source.error())));
    }
    // The target always comes from retrieved files, because preset documents cover only the source
    // side.
    auto target =
        load_retrieved(retrieved ? &retrieved->target_files : nullptr, pair->target_key,
                       "Retrieved target permission metadata is missing a requested component");
    if (!target) {
      return std::unexpected(fls_message_error(std::move(target.error())));
    }
    auto merged = merging::merge_permission_document(*source, *target, selection, mode);
    if (!merged) {
      return std::unexpected(fls_message_error(std::move(merged.error().message)));
    }
    if (auto recorded =
            record_merge(pair->container, pair->source_key, std::move(*merged), rows, built,
                         "Changed permission metadata did not produce a deployable component");
        !recorded) {
      return std::unexpected(recorded.error());
    }
  }

  std::vector<const domain::PermissionContainer*> sorted_creatable;
  for (const domain::PermissionContainer& container : creatable) {
    sorted_creatable.push_back(&container);
  }
  std::ranges::stable_sort(sorted_creatable, [](const auto* a, const auto* b) {
    return domain::compare_permission_containers(*a, *b);
  });
  for (const domain::PermissionContainer* container : sorted_creatable) {
    if (probe.is_cancelled()) {
      return std::unexpected(sync_cancelled());
    }
    const PermissionComponentKey key =
        documents::new_permission_component_key(container->kind, container->api_name);
    auto source = load_source_permission_document(request, retrieved, key);
    if (!source) {
      return std::unexpected(fls_message_error(std::move(source.error())));
    }
    // Only a source document that names a license is checked, and only when a license source is
    // configured. The target's licenses are listed through target_licenses, which this call passes
    // on to ensure_target_licenses.
    if (const std::optional<std::string> license = documents::read_permission_license(source->text);
        license && request.license_source) {
      if (auto listed = ensure_target_licenses(*request.license_source, target_licenses, probe);
          !listed) {
        return std::unexpected(listed.error());
      }
      // A blocked license gives a skipped row for every selected subject, and the container is not
      // built.
      if (std::optional<std::string> blocked = license_block_text(target_licenses, *license)) {
        push_skipped_container_rows(rows, *container, subjects, *blocked);
        continue;
      }
    }
    // The target is a new permission set written from the source text under the container's API
    // name, since no target document exists yet.
    PermissionDocument target;
    target.key = key;
    target.text = write_new_permission_set(source->text, container->api_name);
    // A created permission set takes every selected grant of the source, whatever the mode.
    auto merged =
        merging::merge_permission_document(*source, target, selection, domain::FlsMode::ALL);
    if (!merged) {
      return std::unexpected(fls_message_error(std::move(merged.error().message)));
    }
    if (auto recorded =
            record_merge(*container, key, std::move(*merged), rows, built,
                         "Created permission metadata did not produce a deployable component");
        !recorded) {
      return std::unexpected(recorded.error());
    }
  }
  return built;
}

} // namespace quillmark::permission_sync
