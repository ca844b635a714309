// A failed quick deploy rolls back as a whole, so a component the answer calls a success was
// not deployed either.
#include "deploy_run/quick_deploy_run.h"

#include <fmt/format.h>

#include "deploy_run/deploy_summary.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::deploy_run {

using packaging::DeployOutcomeStatus;

// A component that reports success in a failed deployment counts as rolled back. For example, with
// `succeeded` false, a component with `succeeded` true becomes FAILED with the rolled-back text,
// while a failed component becomes FAILED with its own message.
std::vector<packaging::DeployOutcomeRow>
quick_deploy_outcomes(const std::vector<packaging::QuickDeployComponent>& components,
                      bool succeeded, const app_ports::AppPorts& ports,
                      std::vector<std::string>& extra_lines) {
  std::vector<packaging::DeployOutcomeRow> rows;
  for (const packaging::QuickDeployComponent& component : components) {
    const bool rolled_back = !succeeded && component.succeeded;
    const DeployOutcomeStatus status = component.succeeded && !rolled_back
                                           ? DeployOutcomeStatus::SUCCEEDED
                                           : DeployOutcomeStatus::FAILED;
    std::string message = rolled_back ? std::string(kQuickDeployRolledBackText)
                                      : display_message(ports, component.message);
    // A manifest type the catalogue does not know becomes a line "Type Name [STATUS]: message" in
    // `extra_lines`, with no row.
    const auto type = metadata_types::metadata_type_from_manifest_name(component.component_type);
    if (!type) {
      extra_lines.push_back(fmt::format("{} {} [{}]: {}", component.component_type, component.name,
                                        deploy_outcome_status_name(status), message));
      continue;
    }
    // A created component counts as ADD, any other as UPDATE.
    rows.push_back({component.name, *type, std::move(message),
                    component.created ? domain::ChangeKind::ADD : domain::ChangeKind::UPDATE,
                    status});
  }
  return rows;
}

std::expected<DeployRunResult, app_ports::WorkflowError>
quick_deploy(const app_ports::AppPorts& ports, const packaging::ValidatedDeployment& validated,
             const concurrency::CancellationProbe& probe) {
  // Cancellation is checked only before the deployer is called.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto outcome = ports.quick_deployer(validated.job_id, validated.target_alias, probe);
  if (!outcome) {
    return std::unexpected(std::move(outcome.error()));
  }
  DeployRunResult result;
  result.outcome_rows =
      quick_deploy_outcomes(outcome->components, outcome->succeeded, ports, result.extra_lines);
  // The flags are set before the summary is built, because `build_deploy_summary` gets the whole
  // result.
  result.quick_deploy_performed = true;
  result.package_evaluated = true;
  result.deploy_mode = domain::DeployMode::ALL_OR_NOTHING;
  build_deploy_summary(ports.text_sanitizer, result);
  return result;
}

} // namespace quillmark::deploy_run
