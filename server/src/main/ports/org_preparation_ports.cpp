// The org preparation service over the CLI gateway, and the ports that plan and apply with it.
#include "main/ports/org_preparation_ports.h"

#include "cli/cli_command_error.h"
#include "cli/describe.h"
#include "cli/secret_redaction.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/retrieval_ports.h"
#include "org_preparation/bulk_fill.h"
#include "org_preparation/field_deployment.h"
#include "org_preparation/prepare_orgs.h"
#include "retrieval/signed_in_user_profile.h"
#include "retrieval/workspace.h"

namespace quillmark::server::ports {
namespace {

// The preparation reads only the text of these failures; redaction happens once, here.
cli::CliCommandError as_preparation_message(const cli::CliCommandError& error) {
  // The original error is rebuilt as a plain message from its redacted text, so any other
  // structure it carried is dropped and only the sanitized wording reaches the preparation.
  return cli::CliCommandError::message(
      cli::sanitize_cli_output(cli::cli_command_error_text(error)));
}

// Each workspace is made in two steps: its location is resolved under the workspace root, then it
// is prepared at kPreparationApiVersion. Either failure comes back as display text, so callers can
// hand it on as a string error.
std::expected<std::shared_ptr<retrieval::Workspace>, std::string>
open_workspace(const std::filesystem::path& workspace_root) {
  auto location = workspace_location(workspace_root);
  if (!location) {
    return std::unexpected(std::move(location.error()));
  }
  auto workspace = retrieval::prepare_workspace(*location, kPreparationApiVersion);
  if (!workspace) {
    return std::unexpected(retrieval::display_workspace_error(workspace.error()));
  }
  return std::move(*workspace);
}

// The clean-up's own failure, when there is one.
std::optional<std::string> remove_workspace(retrieval::Workspace& workspace) {
  auto removed = retrieval::cleanup_workspace(workspace);
  if (!removed) {
    return retrieval::display_workspace_error(removed.error());
  }
  return std::nullopt;
}

// Every preparation failure arrives as plain text and is classed as an Operation error.
app_ports::WorkflowError preparation_error(std::string text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, std::move(text));
}

} // namespace

OrgPreparationService::OrgPreparationService(std::filesystem::path workspace_root,
                                             std::shared_ptr<const cli::CliGateway> gateway,
                                             std::shared_ptr<progress::ProgressReporter> reporter,
                                             PreparationDeployGatewayFactory deploy_gateways)
    : workspace_root_(std::move(workspace_root)), gateway_(std::move(gateway)),
      reporter_(std::move(reporter)), deploy_gateways_(std::move(deploy_gateways)) {}

// Record queries use the shared gateway with kCatalogTimeout and kBulkUpsertTimeout, in that
// order; a new context is built on each call.
org_preparation::RecordQueryContext OrgPreparationService::query_context() const {
  return {gateway_, kCatalogTimeout, kBulkUpsertTimeout};
}

std::expected<std::optional<cli::SObjectDescribe>, cli::CliCommandError>
OrgPreparationService::describe_object(std::string_view alias, std::string_view object,
                                       const concurrency::CancellationProbe& probe) {
  // Describe errors are returned as the CLI reported them, without passing through
  // as_preparation_message.
  return cli::describe_sobject(catalog_context(gateway_), alias, object, probe);
}

std::expected<std::uint32_t, cli::CliCommandError>
OrgPreparationService::count_unkeyed_records(std::string_view alias, std::string_view object,
                                             const std::optional<std::string>& key_field,
                                             const concurrency::CancellationProbe& probe) {
  // Like describe_object, the count's error is returned as the query gave it; only the two methods
  // below redact.
  return org_preparation::query_record_count(query_context(), alias, object, key_field, probe);
}

std::expected<std::vector<std::string>, cli::CliCommandError>
OrgPreparationService::query_unkeyed_record_ids(std::string_view alias, std::string_view object,
                                                std::string_view key_field,
                                                const concurrency::CancellationProbe& probe) {
  // Failures of the id query are redacted before they reach the preparation; a success is returned
  // as it came.
  auto ids = org_preparation::query_record_list(query_context(), alias, object, key_field, probe);
  if (!ids) {
    return std::unexpected(as_preparation_message(ids.error()));
  }
  return ids;
}

std::expected<std::optional<std::string>, cli::CliCommandError>
OrgPreparationService::signed_in_user_profile(std::string_view alias,
                                              const concurrency::CancellationProbe& probe) {
  // The signed-in user's profile comes from list_org_profiles, and its failure is redacted the
  // same way.
  auto profile = retrieval::list_org_profiles(catalog_context(gateway_), alias, probe);
  if (!profile) {
    return std::unexpected(as_preparation_message(profile.error()));
  }
  return profile;
}

// Each field deployment gets its own workspace and a fresh deploy gateway, and the workspace is
// removed whether or not the deployment succeeded. When the workspace cannot be opened, nothing is
// deployed and its error is returned.
std::expected<void, std::string> OrgPreparationService::create_external_id_fields(
    std::string_view alias, const std::vector<std::string>& objects,
    const std::optional<std::string>& profile, const concurrency::CancellationProbe& probe) {
  auto workspace = open_workspace(workspace_root_);
  if (!workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  std::unique_ptr<packaging::DeployGateway> deploy_gateway = deploy_gateways_(gateway_);
  auto deployed =
      org_preparation::deploy_external_id_field(*deploy_gateway, (*workspace)->root(), alias,
                                                objects, profile, kPreparationApiVersion, probe);
  // Clean-up runs before either result is looked at, so a failed deployment still has its
  // workspace cleaned up.
  const std::optional<std::string> cleanup_failure = remove_workspace(**workspace);
  // The deployment's own failure says more than the clean-up's, so it wins.
  if (!deployed) {
    return deployed;
  }
  // A clean-up failure after a successful deployment turns the call into a failure.
  if (cleanup_failure) {
    return std::unexpected(*cleanup_failure);
  }
  return {};
}

org_preparation::FillOutcome OrgPreparationService::fill_external_id_values(
    std::string_view alias, std::string_view object, std::string_view key_field,
    const std::vector<std::string>& record_ids, const concurrency::CancellationProbe& probe) {
  // The fill also works in a workspace of its own; when that workspace cannot be opened, the
  // outcome is Failed with the workspace error.
  auto workspace = open_workspace(workspace_root_);
  if (!workspace) {
    return {org_preparation::FillOutcome::Failed{std::move(workspace.error())}};
  }
  org_preparation::FillOutcome outcome = org_preparation::fill_external_ids(
      query_context(), alias, object, key_field, record_ids, (*workspace)->root(), probe);
  const std::optional<std::string> cleanup_failure = remove_workspace(**workspace);
  // Only a Keyed or NothingToFill outcome counts as a success that a clean-up failure can
  // overturn. Any other outcome is returned as it is, and a clean-up failure beside it is dropped.
  const bool filled =
      std::holds_alternative<org_preparation::FillOutcome::Keyed>(outcome.value) ||
      std::holds_alternative<org_preparation::FillOutcome::NothingToFill>(outcome.value);
  if (filled && cleanup_failure) {
    return {org_preparation::FillOutcome::Failed{*cleanup_failure}};
  }
  return outcome;
}

// Progress from the preparation goes straight to the shared reporter, with the same stage, counts
// and detail.
void OrgPreparationService::report_preparation_progress(progress::ProgressStage stage,
                                                        std::optional<std::uint32_t> current,
                                                        std::optional<std::uint32_t> total,
                                                        std::optional<std::string_view> detail) {
  reporter_->report_progress(stage, current, total, detail);
}

// Each call of the factory builds a new CliDeployGateway over the given gateway, with default
// CliDeployOptions.
PreparationDeployGatewayFactory cli_preparation_deploy_gateways() {
  return [](std::shared_ptr<const cli::CliGateway> gateway)
             -> std::unique_ptr<packaging::DeployGateway> {
    return std::make_unique<packaging::CliDeployGateway>(std::move(gateway),
                                                         packaging::CliDeployOptions{});
  };
}

std::shared_ptr<OrgPreparationService>
make_org_preparation_service(std::filesystem::path workspace_root,
                             std::shared_ptr<const cli::CliGateway> gateway,
                             std::shared_ptr<progress::ProgressReporter> reporter) {
  // The production service uses the CLI deploy gateway factory; a different factory can be passed
  // to the constructor directly.
  return std::make_shared<OrgPreparationService>(std::move(workspace_root), std::move(gateway),
                                                 std::move(reporter),
                                                 cli_preparation_deploy_gateways());
}

decltype(app_ports::AppPorts::org_preparation_inspector)
make_org_preparation_inspector(std::shared_ptr<OrgPreparationService> service) {
  // The service is shared by pointer, so one service can back several ports. Planning reads both
  // orgs through it, and a plan error becomes an Operation error.
  return [service = std::move(service)](std::string_view source, std::string_view target,
                                        app_ports::Probe probe)
             -> std::expected<org_preparation::PreparationPlan, app_ports::WorkflowError> {
    auto plan = org_preparation::plan_org_preparation(*service, source, target, probe);
    if (!plan) {
      return std::unexpected(preparation_error(std::move(plan.error())));
    }
    return std::move(*plan);
  };
}

decltype(app_ports::AppPorts::org_preparation_applier)
make_org_preparation_applier(std::shared_ptr<OrgPreparationService> service) {
  return [service = std::move(service)](std::string_view source, std::string_view target,
                                        app_ports::Probe probe)
             -> std::expected<org_preparation::PreparationPlan, app_ports::WorkflowError> {
    // Runs prepare_orgs instead of plan_org_preparation, with the same service, arguments and
    // error handling, and returns its plan.
    auto plan = org_preparation::prepare_orgs(*service, source, target, probe);
    if (!plan) {
      return std::unexpected(preparation_error(std::move(plan.error())));
    }
    return std::move(*plan);
  };
}

} // namespace quillmark::server::ports
