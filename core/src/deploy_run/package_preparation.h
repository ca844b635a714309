// The package rows made ready for the target: the element rows of a page layout become one
// merged layout built on the target's current layout, and a field deployed only for its history
// tracking becomes the target's own field document with the two toggles merged in.
#pragma once

#include <expected>
#include <map>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

// One element row a merged layout stands for.
struct LayoutElementEntry {
  metadata_types::ComponentKey key;
  domain::ChangeKind change = domain::ChangeKind::UPDATE;

  friend bool operator==(const LayoutElementEntry&, const LayoutElementEntry&) = default;
};

struct PreparedPackage {
  std::vector<domain::ComparisonRow> rows;
  // Merged layout key → its element rows, in row order; the layout's outcome goes back to them.
  std::map<metadata_types::ComponentKey, std::vector<LayoutElementEntry>> merged_layouts;
  // FAILED rows of what was left out, in the order found.
  std::vector<packaging::DeployOutcomeRow> layout_failures;
  std::vector<packaging::DeployOutcomeRow> tracking_failures;
};

// The merged layout row stands where its first element row stood. Fails only when cancelled.
std::expected<PreparedPackage, app_ports::WorkflowError>
prepare_layouts(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                const std::vector<domain::ComparisonRow>& package_rows,
                const concurrency::CancellationProbe& probe);

// Rewrites the TRACKING_ONLY rows of `prepared`; a field that cannot be merged leaves the
// package with a failure row. Fails only when cancelled.
std::expected<void, app_ports::WorkflowError>
prepare_tracking_fields(const app_ports::AppPorts& ports,
                        const comparison::ComparisonSession& session, PreparedPackage& prepared,
                        const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
