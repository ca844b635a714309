// The quick deploy behind workflow/quickDeploy: sends on the job that a validating deploy run
// left on the target and reports it as a deploy result, like a deploy run.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/workflow_error.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "deployment/quick_deploy.h"
#include "deployment/single_package.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kQuickDeployRolledBackText =
    "Deployment failed; no components were deployed (transaction rolled back).";

// The result offers no further quick deploy and reads ALL_OR_NOTHING, whatever mode validated.
std::expected<DeployRunResult, app::WorkflowError>
quick_deploy(const app::App& app, const deployment::ValidatedDeployment& validated,
             const concurrency::CancellationProbe& probe);

// One row per component of a known type, in order; a component of an unknown type becomes a
// line appended to `extra_lines` instead.
std::vector<deployment::DeployOutcomeRow>
quick_deploy_outcomes(const std::vector<deployment::QuickDeployComponent>& components,
                      bool succeeded, const app::App& app, std::vector<std::string>& extra_lines);

} // namespace quillmark::deploy_run
