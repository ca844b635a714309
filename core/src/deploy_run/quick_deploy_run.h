// The quick deploy behind workflow/quickDeploy: sends on the job that a validating deploy run
// left on the target and reports it as a deploy result, like a deploy run.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "packaging/quick_deploy.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kQuickDeployRolledBackText =
    "Deployment failed; no components were deployed (transaction rolled back).";

// The result offers no further quick deploy and reads ALL_OR_NOTHING, whatever mode validated.
std::expected<DeployRunResult, app_ports::WorkflowError>
quick_deploy(const app_ports::AppPorts& ports, const packaging::ValidatedDeployment& validated,
             const concurrency::CancellationProbe& probe);

// One row per component of a known type, in order; a component of an unknown type becomes a
// line appended to `extra_lines` instead.
std::vector<packaging::DeployOutcomeRow>
quick_deploy_outcomes(const std::vector<packaging::QuickDeployComponent>& components,
                      bool succeeded, const app_ports::AppPorts& ports,
                      std::vector<std::string>& extra_lines);

} // namespace quillmark::deploy_run
