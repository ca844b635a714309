// The org preparation's access to both orgs over the Salesforce CLI and private workspaces, and
// the two App ports that plan and apply it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "org_preparation/preparation_port.h"
#include "org_preparation/record_queries.h"
#include "packaging/deploy_gateway.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

// 660 seconds, eleven minutes, is the bulk upsert limit that query_context passes alongside
// kCatalogTimeout.
inline constexpr std::chrono::seconds kBulkUpsertTimeout{660};
// The single API version used both to prepare preparation workspaces and to deploy the external id
// fields.
inline constexpr std::string_view kPreparationApiVersion = "65.0";

// Makes the deploy gateway of one field deployment; a fresh one each time, so nothing recorded
// by one deployment reaches another.
using PreparationDeployGatewayFactory = std::function<std::unique_ptr<packaging::DeployGateway>(
    std::shared_ptr<const cli::CliGateway>)>;

// Implements OrgPreparationPort for the org_preparation planning and applying code, which calls
// back into it for describes, record queries, field deployment, id filling and progress. Its four
// fields are set once in the constructor and shared by every call. Each deployment or fill opens
// and removes a workspace of its own under workspace_root_.
class OrgPreparationService final : public org_preparation::OrgPreparationPort {
 public:
  OrgPreparationService(std::filesystem::path workspace_root,
                        std::shared_ptr<const cli::CliGateway> gateway,
                        std::shared_ptr<progress::ProgressReporter> reporter,
                        PreparationDeployGatewayFactory deploy_gateways);

  std::expected<std::optional<cli::SObjectDescribe>, cli::CliCommandError>
  describe_object(std::string_view alias, std::string_view object,
                  const concurrency::CancellationProbe& probe) override;
  // key_field is optional here but required by query_unkeyed_record_ids.
  std::expected<std::uint32_t, cli::CliCommandError>
  count_unkeyed_records(std::string_view alias, std::string_view object,
                        const std::optional<std::string>& key_field,
                        const concurrency::CancellationProbe& probe) override;
  std::expected<std::vector<std::string>, cli::CliCommandError>
  query_unkeyed_record_ids(std::string_view alias, std::string_view object,
                           std::string_view key_field,
                           const concurrency::CancellationProbe& probe) override;
  std::expected<std::optional<std::string>, cli::CliCommandError>
  signed_in_user_profile(std::string_view alias,
                         const concurrency::CancellationProbe& probe) override;
  // Reports failure as plain text rather than as a CLI error, since the failure may come from the
  // workspace or its clean-up as well as from the deployment.
  std::expected<void, std::string>
  create_external_id_fields(std::string_view alias, const std::vector<std::string>& objects,
                            const std::optional<std::string>& profile,
                            const concurrency::CancellationProbe& probe) override;
  // Returns an outcome rather than an expected, so workspace and clean-up failures are carried as
  // FillOutcome::Failed.
  org_preparation::FillOutcome
  fill_external_id_values(std::string_view alias, std::string_view object,
                          std::string_view key_field, const std::vector<std::string>& record_ids,
                          const concurrency::CancellationProbe& probe) override;
  void report_preparation_progress(progress::ProgressStage stage,
                                   std::optional<std::uint32_t> current,
                                   std::optional<std::uint32_t> total,
                                   std::optional<std::string_view> detail) override;

 private:
  org_preparation::RecordQueryContext query_context() const;

  // The folder under which each preparation workspace is located.
  std::filesystem::path workspace_root_;
  std::shared_ptr<const cli::CliGateway> gateway_;
  std::shared_ptr<progress::ProgressReporter> reporter_;
  // Called once per create_external_id_fields call to get that deployment's gateway.
  PreparationDeployGatewayFactory deploy_gateways_;
};

// The CLI deploy gateway with the 1,860-second deploy limit.
PreparationDeployGatewayFactory cli_preparation_deploy_gateways();

std::shared_ptr<OrgPreparationService>
make_org_preparation_service(std::filesystem::path workspace_root,
                             std::shared_ptr<const cli::CliGateway> gateway,
                             std::shared_ptr<progress::ProgressReporter> reporter);

// Both ports take the service by shared pointer. The inspector runs plan_org_preparation and the
// applier runs prepare_orgs, and both return the resulting plan.
decltype(app_ports::AppPorts::org_preparation_inspector)
make_org_preparation_inspector(std::shared_ptr<OrgPreparationService> service);
decltype(app_ports::AppPorts::org_preparation_applier)
make_org_preparation_applier(std::shared_ptr<OrgPreparationService> service);

} // namespace quillmark::server::ports
