// The first half of a permission synchronization: lists and pairs the containers of both
// orgs, writes the rows of containers that take no part, and retrieves the documents the
// second half needs.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "permission_sync/container_matching.h"
#include "permission_sync/fls_sync_request.h"

namespace quillmark::permission_sync {

inline constexpr std::string_view kNotSelected = "Not selected for permission transfer.";

using SelectedContainers = std::set<documents::PermissionComponentKey>;

struct PermissionTransferPlan {
  std::vector<domain::PermissionTransferRow> rows;
  // False when nothing is left to deploy: only the rows are then meaningful.
  bool has_work = false;
  std::vector<MatchedContainerPair> pairs;
  std::vector<domain::PermissionContainer> creatable;
  TargetLicenseState target_licenses;
  std::optional<retrieval::PermissionRetrieveResult> retrieved;
};

std::expected<PermissionTransferPlan, FlsSyncError>
plan_permission_rows(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
                     const std::optional<SelectedContainers>& selected,
                     const concurrency::CancellationProbe& probe);

} // namespace quillmark::permission_sync
