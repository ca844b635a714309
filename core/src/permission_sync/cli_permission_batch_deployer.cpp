// The permission batch deployer over the CLI deploy gateway and the permission project.
#include "permission_sync/cli_permission_batch_deployer.h"

#include <utility>
#include <variant>
#include <vector>

#include "retrieval/workspace_error.h"

namespace quillmark::permission_sync {
namespace {

// Builds one failure per rejection from its type name, member name and message, in the rejections'
// order. An empty list gives an empty list.
std::vector<DeployComponentFailure>
component_failures(const std::vector<packaging::ComponentRejection>& rejections) {
  std::vector<DeployComponentFailure> failures;
  failures.reserve(rejections.size());
  for (const packaging::ComponentRejection& rejection : rejections) {
    failures.push_back({rejection.type_name, rejection.member_name, rejection.message});
  }
  return failures;
}

// Adapts the generic deploy gateway to the permission interface. It turns the requested keys into
// a deploy request, then reads the gateway's answer through permission_batch_outcome.
class CliPermissionDeployGateway final : public PermissionDeployGateway {
 public:
  explicit CliPermissionDeployGateway(std::shared_ptr<packaging::DeployGateway> gateway)
      : gateway_{std::move(gateway)} {}

  PermissionBatchOutcome
  deploy_with_cli(const std::filesystem::path& source_folder,
                  const std::filesystem::path& project_folder, std::string_view target_alias,
                  const std::set<packaging::PermissionDeployKey>& requested,
                  const concurrency::CancellationProbe& probe) const override {
    packaging::DeployRequest request;
    // Each requested key adds one (type name, full name) entry. `requested` is a std::set, so the
    // keys are visited in the set's order and none twice.
    for (const packaging::PermissionDeployKey& key : requested) {
      request.insert({key.type_name, key.full_name});
    }
    return permission_batch_outcome(
        gateway_->deploy_with_cli(source_folder, project_folder, target_alias, request, probe));
  }

 private:
  // The gateway records what its deployments answered, so it is not shared as const.
  std::shared_ptr<packaging::DeployGateway> gateway_;
};

} // namespace

// A success keeps only the job id and the run-tests flag from the reply. Every failure is read
// from the alternative held by the error variant.
PermissionBatchOutcome permission_batch_outcome(
    const std::expected<packaging::DeployReply, packaging::DeployError>& answer) {
  if (answer) {
    return {PermissionBatchOutcome::Succeeded{answer->job_id, answer->run_tests_enabled}};
  }
  // The final `else` catches every alternative that is neither ComponentsRejected nor
  // TargetRejected. It reads only its `message`, so any such alternative ends as Failed.
  return std::visit(
      [](const auto& failure) -> PermissionBatchOutcome {
        using Failure = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<Failure, packaging::DeployError::ComponentsRejected>) {
          return {PermissionBatchOutcome::ComponentFailures{component_failures(failure.rejections),
                                                            failure.message}};
        } else if constexpr (std::is_same_v<Failure, packaging::DeployError::TargetRejected>) {
          return {PermissionBatchOutcome::Rejected{failure.message,
                                                   component_failures(failure.rejections)}};
        } else {
          return {PermissionBatchOutcome::Failed{failure.message}};
        }
      },
      answer.error().value);
}

// The result is a pointer to const. This works because deploy_with_cli is a const method, while
// the adapter still calls through its non-const gateway_ pointer.
std::shared_ptr<const PermissionDeployGateway>
permission_deploy_gateway_over(std::shared_ptr<packaging::DeployGateway> gateway) {
  return std::make_shared<CliPermissionDeployGateway>(std::move(gateway));
}

PermissionBatchWorkspaceFactory
permission_batch_workspace_factory(packaging::PermissionWorkspaceFactory projects) {
  // The returned factory owns the project factory by move. Each call runs `projects` once, so
  // every batch deployment gets a project of its own.
  return [projects = std::move(
              projects)]() -> std::expected<PermissionDeployWorkspace, std::optional<std::string>> {
    auto prepared = projects();
    if (!prepared) {
      // A preparation failure is always answered with a present message here. The empty optional
      // is never produced by this factory.
      return std::unexpected(std::optional<std::string>{std::move(prepared.error())});
    }
    // Shared by the two checks below; the workspace goes when the last of them is dropped,
    // should the batch deployer never get to its clean-up.
    auto project = std::make_shared<packaging::PermissionDeployProject>(std::move(*prepared));
    // `recorded_project_root` reads the second entry of the directory chain with at(1). The
    // prepared project must therefore carry at least two chain entries, or std::out_of_range is
    // thrown.
    return PermissionDeployWorkspace{
        .project_root = project->root,
        .recorded_project_root = project->chain.at(1).path,
        .permission_set_folder = project->permission_set_folder.path,
        .profile_folder = project->profile_folder.path,
        .verify_directory_chain = [project] { return verify_directory_chain(*project); },
        .cleanup = [project]() -> std::expected<void, std::string> {
          // A release failure becomes the workspace's display sentence. Success is the empty
          // expected.
          auto removed = project->workspace_release();
          if (!removed) {
            return std::unexpected(retrieval::display_workspace_error(removed.error()));
          }
          return {};
        },
    };
  };
}

std::shared_ptr<PermissionBatchDeployer>
new_permission_batch_deployer(std::shared_ptr<packaging::DeployGateway> gateway,
                              retrieval::WorkspaceLocation location, std::string api_version) {
  // Composes the three steps: the gateway adapter, the project factory for `location` and
  // `api_version`, and the workspace factory over it.
  return make_permission_batch_deployer(
      permission_deploy_gateway_over(std::move(gateway)),
      permission_batch_workspace_factory(packaging::new_permission_workspace_factory(
          std::move(location), std::move(api_version))));
}

} // namespace quillmark::permission_sync
