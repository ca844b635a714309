// A failed quick deploy rolls back as a whole, so a component the answer calls a success was
// not deployed either.
#include "deploy_run/quick_deploy_run.h"

#include <fmt/format.h>

#include "deploy_run/deploy_summary.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::deploy_run {

using deployment::DeployOutcomeStatus;

std::vector<deployment::DeployOutcomeRow>
quick_deploy_outcomes(const std::vector<deployment::QuickDeployComponent>& components,
                      bool succeeded, const app::App& app, std::vector<std::string>& extra_lines) {
  std::vector<deployment::DeployOutcomeRow> rows;
  for (const deployment::QuickDeployComponent& component : components) {
    const bool rolled_back = !succeeded && component.succeeded;
    const DeployOutcomeStatus status = component.succeeded && !rolled_back
                                           ? DeployOutcomeStatus::SUCCEEDED
                                           : DeployOutcomeStatus::FAILED;
    std::string message = rolled_back ? std::string(kQuickDeployRolledBackText)
                                      : app.sanitize_display_message(component.message);
    const auto type = metadata_types::metadata_type_from_manifest_name(component.component_type);
    if (!type) {
      extra_lines.push_back(fmt::format("{} {} [{}]: {}", component.component_type, component.name,
                                        deploy_outcome_status_name(status), message));
      continue;
    }
    rows.push_back({component.name, *type, std::move(message),
                    component.created ? domain::ChangeKind::ADD : domain::ChangeKind::UPDATE,
                    status});
  }
  return rows;
}

std::expected<DeployRunResult, app::WorkflowError>
quick_deploy(const app::App& app, const deployment::ValidatedDeployment& validated,
             const concurrency::CancellationProbe& probe) {
  if (auto cancelled = app::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto outcome = app.ports().quick_deployer(validated.job_id, validated.target_alias, probe);
  if (!outcome) {
    return std::unexpected(std::move(outcome.error()));
  }
  DeployRunResult result;
  result.outcome_rows =
      quick_deploy_outcomes(outcome->components, outcome->succeeded, app, result.extra_lines);
  result.quick_deploy_performed = true;
  result.package_evaluated = true;
  result.deploy_mode = domain::DeployMode::ALL_OR_NOTHING;
  build_deploy_summary(app.ports().text_sanitizer, result);
  return result;
}

} // namespace quillmark::deploy_run
