// The two entry points of a permission synchronization: the plan with its changed documents
// for a caller that deploys them inside its own package, and the whole transfer deployed by
// itself in halving batches.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "permission_sync/changed_permission_documents.h"
#include "permission_sync/permission_transfer_plan.h"

namespace quillmark::permission_sync {

// A changed or new document for the caller's own deployment, with the rows it still owes.
struct PreparedPermissionComponent {
  std::string full_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  std::string container_label;
  std::string document_text;
  std::vector<PendingPermissionChange> pending_changes;
};

struct PlannedPermissionSync {
  std::vector<PreparedPermissionComponent> components;
  // In the order they were decided, not sorted.
  std::vector<domain::PermissionTransferRow> rows;
  // The caller removes it with `cleanup_workspace` once its deployment is over.
  std::shared_ptr<retrieval::Workspace> workspace;
};

// Broken invariants of the caller (std::logic_error with the sentence): blank or equal
// aliases, field keys that differ from their definitions, names that are not API names.
void check_fls_inputs(const PermissionSyncRequest& request, const domain::FlsSelection& selection);

std::expected<PlannedPermissionSync, FlsSyncError>
plan_fls_sync(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
              domain::FlsMode mode, const std::optional<SelectedContainers>& selected,
              const concurrency::CancellationProbe& probe);

// Rows sorted by container and subject; the retrieval workspace is always removed.
std::expected<std::vector<domain::PermissionTransferRow>, FlsSyncError>
execute_fls_sync(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
                 domain::FlsMode mode, const std::optional<SelectedContainers>& selected,
                 const concurrency::CancellationProbe& probe);

} // namespace quillmark::permission_sync
