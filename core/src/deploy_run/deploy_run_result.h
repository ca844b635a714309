// The one record a deployment reports back in: the package step or the quick deploy creates it,
// the follow-ups of the deploy run change it in a fixed order, and the summary completes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_ports/workflow_error.h"
#include "domain/deploy_mode.h"
#include "domain/permission_transfer_row.h"
#include "packaging/deploy_reply.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

struct DeployRunResult {
  // The package deployer's count; absent for a git target and after a quick deploy.
  std::optional<std::uint64_t> deployed_component_count;
  // One or more rows per deployed component.
  std::vector<packaging::DeployOutcomeRow> outcome_rows;
  // Sorted by `compare_permission_rows`; empty for a git target.
  std::vector<domain::PermissionTransferRow> permission_rows;
  // Written last by `build_deploy_summary`: sanitised, at most 65,536 characters.
  std::string summary;
  // Put in front of the summary's rows, the last note first; emptied by the summary.
  std::vector<std::string> notes;
  // Appended after the summary's rows; emptied by the summary.
  std::vector<std::string> extra_lines;
  // Only after VALIDATE_ONLY or ALL_OR_NOTHING to an org: what a quick deploy can send on.
  std::optional<packaging::ValidatedDeployment> validated_deployment;
  std::optional<packaging::DeployTestCounts> test_counts;
  bool quick_deploy_performed = false;
  // The target answered per component; the retries run only then.
  bool package_evaluated = false;
  domain::DeployMode deploy_mode = domain::DeployMode::BEST_EFFORT;
  // The comparison's temporary metadata could not be removed after the deployment. The
  // deployment itself stands: this is a warning beside it, never a reason to drop it.
  std::optional<app_ports::WorkflowError> cleanup_failure;

  friend bool operator==(const DeployRunResult&, const DeployRunResult&) = default;
};

} // namespace quillmark::deploy_run
