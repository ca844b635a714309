// The deploy run behind workflow/deploy: checks the request, prepares the documents the target
// would reject, deploys the package, runs the follow-up retries in a fixed order, writes the
// summary and removes the comparison's temporary metadata.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "comparison/row_queries.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "deploy_run/package_step.h"
#include "domain/deploy_mode.h"
#include "domain/fls_mode.h"

namespace quillmark::deploy_run {

struct DeployRunRequest {
  comparison::RowSelection selection;
  domain::FlsMode permission_mode = domain::FlsMode::NONE;
  // Absent when the container screen was skipped.
  ContainerSelection containers;
  domain::DeployMode deploy_mode = domain::DeployMode::BEST_EFFORT;
  // Absent when no tests were chosen.
  std::optional<std::vector<std::string>> apex_tests;
};

// One result or one error. Every error carries the messages of a failed clean-up after its own;
// a clean-up that fails after a deployment went through is reported in the result's
// `cleanup_failure`, beside the result.
std::expected<DeployRunResult, app_ports::WorkflowError>
run_deployment(const app_ports::AppPorts& ports, comparison::ComparisonSession& session,
               const DeployRunRequest& request, const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
