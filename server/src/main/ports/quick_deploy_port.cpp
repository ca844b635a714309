// The quick deploy port over the quick deploy command.
#include "main/ports/quick_deploy_port.h"

#include "main/ports/port_error_conversions.h"
#include "packaging/deploy_gateway.h"

namespace quillmark::server::ports {

decltype(app_ports::AppPorts::quick_deployer)
make_quick_deployer(std::filesystem::path workspace_root,
                    std::shared_ptr<progress::ProgressReporter> reporter,
                    std::shared_ptr<const cli::CliGateway> gateway) {
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          gateway = std::move(gateway)](std::string_view job_id, std::string_view target_alias,
                                        app_ports::Probe probe)
             -> std::expected<packaging::QuickDeployOutcome, app_ports::WorkflowError> {
    reporter->report_progress(progress::ProgressStage::DeployingPackage);
    // A fresh gateway per call, so nothing recorded by one quick deploy reaches another.
    const packaging::CliDeployGateway deploy_gateway(gateway, packaging::CliDeployOptions{});
    auto outcome = packaging::quick_deploy_validated_job(deploy_gateway, workspace_root,
                                                         target_alias, job_id, probe);
    if (!outcome) {
      // A stopped command is the operation's cancellation, not a failure of the deployment.
      if (probe.is_cancelled()) {
        return std::unexpected(app_ports::cancelled_error());
      }
      return std::unexpected(attach_alias_detail(
          app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, outcome.error()),
          target_alias));
    }
    return std::move(*outcome);
  };
}

} // namespace quillmark::server::ports
