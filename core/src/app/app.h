// The one AppFacade: a record of injected ports, built once per session and never changed.
#pragma once

#include <memory>

#include "app/app_facade.h"
#include "app/compare_run.h"
#include "app_ports/app_ports.h"

namespace quillmark::app {

// Fixed user-facing sentences for the listing cases, each a complete sentence shown as it stands.
inline constexpr std::string_view kListingGitRevenueCloudText =
    "Product bundles and constraint models are compared between two orgs only.";
inline constexpr std::string_view kListingDataRecordText =
    "Revenue Cloud records are not retrieved as metadata.";
inline constexpr std::string_view kListingBlankSourceText =
    "Select a source org or git repository.";

// Holds no state beyond its two const members, both set at construction, so one shared instance
// can serve the facade's calls from several threads without any member changing.
class App final : public AppFacade {
 public:
  // Explicit, so an AppPorts value never turns into an App through an implicit conversion; the
  // ports are taken by value and kept for the App's whole life.
  explicit App(app_ports::AppPorts ports);
  // The compare roads refer to this App's own ports.
  App(const App&) = delete;
  // With the copy constructor deleted, no move constructor or move assignment is declared either,
  // so an App stays where it was built, such as inside new_app's shared_ptr; a copy would carry
  // roads_ still referring to the first App's ports.
  App& operator=(const App&) = delete;

  std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError>
  list_orgs(const concurrency::CancellationProbe& probe) const override;
  std::expected<std::vector<cli::catalogs::ListedComponent>, app_ports::WorkflowError>
  list_type_components(const domain::Endpoint& source, metadata_types::MetadataType type,
                       const concurrency::CancellationProbe& probe) const override;
  // Always true, so this App never skips the external-key check that callers make before
  // inspect_external_keys.
  bool noop_hook() const override { return true; }
  std::expected<ExternalKeyVerdict, app_ports::WorkflowError>
  inspect_external_keys(std::string_view source_alias, std::string_view target_alias,
                        const concurrency::CancellationProbe& probe) const override;
  std::expected<void, app_ports::WorkflowError>
  validate_git_target(const domain::Endpoint& target) const override;
  bool resolve_git_repo(const std::filesystem::path& folder) const override;
  std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
  inspect_git_repo(const std::filesystem::path& folder) const override;
  std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
  init_git_repo(const std::filesystem::path& folder) const override;
  std::string sanitize_display_message(std::string_view text) const override;
  // The three CompareOptions flags match the three flags of CompareRequest, which the org-to-org
  // run copies into row building without reading them itself.
  std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
  run_comparison(const domain::Endpoint& source, const domain::Endpoint& target,
                 const domain::SelectionMap& selection, CompareOptions options,
                 const concurrency::CancellationProbe& probe) const override;

  // The session arrives as a shared_ptr by value, so the run holds its own reference and the
  // session stays alive until its temporary metadata has been removed, even if the caller lets go
  // of it.
  std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError> run_deployment(
      std::shared_ptr<comparison::ComparisonSession> session,
      const std::set<metadata_types::ComponentKey>& selection, domain::FlsMode permission_mode,
      const std::optional<std::set<documents::PermissionComponentKey>>& containers,
      domain::DeployMode deploy_mode, const std::optional<std::vector<std::string>>& apex_tests,
      const concurrency::CancellationProbe& probe) const override;
  std::expected<std::vector<app_ports::FlsContainerOption>, app_ports::WorkflowError>
  match_fls_containers(const comparison::ComparisonSession& session,
                       const std::set<metadata_types::ComponentKey>& selection,
                       const concurrency::CancellationProbe& probe) const override;
  std::expected<std::vector<app_ports::TestCandidate>, app_ports::WorkflowError>
  list_apex_tests(const comparison::ComparisonSession& session,
                  const std::set<metadata_types::ComponentKey>& selection,
                  const concurrency::CancellationProbe& probe) const override;
  std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>
  plan_target_fix(const comparison::ComparisonSession& session,
                  const std::set<metadata_types::ComponentKey>& selection,
                  const concurrency::CancellationProbe& probe) const override;
  std::expected<bundle_transfer::TargetFixResult, app_ports::WorkflowError>
  apply_target_fix(const comparison::ComparisonSession& session,
                   const std::vector<bundle_transfer::TargetFinding>& findings,
                   const std::set<std::size_t>& chosen,
                   const concurrency::CancellationProbe& probe) const override;
  std::expected<cli::OrgLoginResult, app_ports::WorkflowError>
  create_org_alias(std::string_view alias, std::string_view instance_url,
                   const std::vector<domain::AuthorizedOrg>& known_orgs,
                   const concurrency::CancellationProbe& probe) const override;
  std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError>
  quick_deploy(const packaging::ValidatedDeployment& validated,
               const concurrency::CancellationProbe& probe) const override;
  std::expected<std::shared_ptr<const org_preparation::PreparationPlan>, app_ports::WorkflowError>
  preview_org_preparation(std::string_view source_alias, std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const override;
  std::expected<std::shared_ptr<const org_preparation::PreparationPlan>, app_ports::WorkflowError>
  perform_org_preparation(std::string_view source_alias, std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const override;

  // The deploy run and its steps call the ports directly.
  const app_ports::AppPorts& ports() const { return ports_; }

 private:
  // Keep this declared before roads_: members are constructed in declaration order, so roads_ can
  // only refer to ports_ while ports_ comes first.
  const app_ports::AppPorts ports_;
  // The git-side compare joins once repository endpoints can be compared.
  const CompareRoads roads_;
};

// `ports` usually starts from `unfilled_app_ports()`, so a port the configuration leaves out
// fails with its fixed sentence. Nothing is called during construction.
std::shared_ptr<App> new_app(app_ports::AppPorts ports);

} // namespace quillmark::app
