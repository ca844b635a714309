// The second half of a permission synchronization: for every matched container and every
// permission set to create, merges the selected grants into the target document, writes the
// rows of subjects that need no deployment and keeps the changed document with its pending
// subjects.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "documents/permission_reader.h"
#include "domain/fls_mode.h"
#include "permission_sync/container_matching.h"
#include "permission_sync/fls_sync_request.h"
#include "permission_sync/permission_deployer.h"

namespace quillmark::permission_sync {

// A subject whose row waits for the deployment of its container's document.
struct PendingPermissionChange {
  domain::PermissionSubject subject;
  domain::PermissionGrant desired_grant;
  friend bool operator==(const PendingPermissionChange&, const PendingPermissionChange&) = default;
};

struct ChangedPermissionDocuments {
  // Matched containers first, then created permission sets, each in processing order.
  std::vector<PermissionMetadataComponent> components;
  std::map<documents::PermissionComponentKey, std::vector<PendingPermissionChange>> pending;
  // The container rows and labels name, per key.
  std::map<documents::PermissionComponentKey, domain::PermissionContainer> containers;
};

// Appends to `rows`; fills `target_licenses` at most once.
std::expected<ChangedPermissionDocuments, FlsSyncError> build_changed_permission_documents(
    const PermissionSyncRequest& request, std::vector<domain::PermissionTransferRow>& rows,
    const std::vector<MatchedContainerPair>& pairs,
    const std::vector<domain::PermissionContainer>& creatable,
    const std::optional<retrieval::PermissionRetrieveResult>& retrieved,
    const domain::FlsSelection& selection, domain::FlsMode mode,
    TargetLicenseState& target_licenses, const concurrency::CancellationProbe& probe);

std::expected<documents::PermissionDocument, std::string>
load_source_permission_document(const PermissionSyncRequest& request,
                                const std::optional<retrieval::PermissionRetrieveResult>& retrieved,
                                const documents::PermissionComponentKey& key);

} // namespace quillmark::permission_sync
