// The engine operations the workflow drives, each returning its result or a WorkflowError.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/deploy_choices.h"
#include "app_ports/git_repo_status.h"
#include "app_ports/workflow_error.h"
#include "bundle_transfer/target_fix.h"
#include "bundle_transfer/target_health_check.h"
#include "cli/catalogs/listed_component.h"
#include "cli/org_login.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "documents/permission_models.h"
#include "domain/authorized_org.h"
#include "domain/deploy_mode.h"
#include "domain/endpoint.h"
#include "domain/fls_mode.h"
#include "domain/selection_map.h"
#include "metadata_types/component_key.h"
#include "metadata_types/metadata_type.h"
#include "org_preparation/preparation_plan.h"
#include "packaging/single_package.h"

namespace quillmark::app {

// Whether records can be matched between two orgs by the keys they already have.
enum class ExternalKeyVerdict : std::uint8_t { Ready, NeedsPreparation };

// What a comparison request asks beside its endpoints and selection; passed on unchanged.
struct CompareOptions {
  // Layouts compared element by element rather than as whole documents.
  bool layout_elements = false;
  bool allow_best_effort_on_production = false;
  bool retry_unexpected_errors_alone = false;

  friend bool operator==(const CompareOptions&, const CompareOptions&) = default;
};

// Shared and immutable; its operations run on several threads at once. Long operations take
// the caller's probe last and fail with the cancelled error once it fires.
class AppFacade {
 public:
  virtual ~AppFacade() = default;

  virtual std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError>
  list_orgs(const concurrency::CancellationProbe& probe) const = 0;

  virtual std::expected<std::vector<cli::catalogs::ListedComponent>, app_ports::WorkflowError>
  list_type_components(const domain::Endpoint& source, metadata_types::MetadataType type,
                       const concurrency::CancellationProbe& probe) const = 0;

  // Asked before every external-key check; the check is skipped when it answers false.
  virtual bool noop_hook() const = 0;

  virtual std::expected<ExternalKeyVerdict, app_ports::WorkflowError>
  inspect_external_keys(std::string_view source_alias, std::string_view target_alias,
                        const concurrency::CancellationProbe& probe) const = 0;

  // An org endpoint passes at once.
  virtual std::expected<void, app_ports::WorkflowError>
  validate_git_target(const domain::Endpoint& target) const = 0;

  // Whether the folder holds a usable git repository; a failure counts as no.
  virtual bool resolve_git_repo(const std::filesystem::path& folder) const = 0;

  // What the folder's repository holds; runs to the end on the calling thread.
  virtual std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
  inspect_git_repo(const std::filesystem::path& folder) const = 0;

  // Makes the folder a repository and answers its inspection.
  virtual std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
  init_git_repo(const std::filesystem::path& folder) const = 0;

  // Secrets redacted, at most 65,536 Unicode scalar values; never fails.
  virtual std::string sanitize_display_message(std::string_view text) const = 0;

  // The whole compare run; nothing of a failed run is left on disk.
  virtual std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
  run_comparison(const domain::Endpoint& source, const domain::Endpoint& target,
                 const domain::SelectionMap& selection, CompareOptions options,
                 const concurrency::CancellationProbe& probe) const = 0;

  // The compare run with Best Effort on production and lone retries both off.
  std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
  compare_endpoints(const domain::Endpoint& source, const domain::Endpoint& target,
                    const domain::SelectionMap& selection, bool layout_elements,
                    const concurrency::CancellationProbe& probe) const;

  // The compare run with the caller's Best Effort on production and lone retries off.
  std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
  compare_with_option(const domain::Endpoint& source, const domain::Endpoint& target,
                      const domain::SelectionMap& selection, bool layout_elements,
                      bool allow_best_effort_on_production,
                      const concurrency::CancellationProbe& probe) const;

  // For callers that know only two aliases: org endpoints carrying nothing but them, layouts
  // compared whole.
  std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
  compare_aliases(std::string_view source_alias, std::string_view target_alias,
                  const domain::SelectionMap& selection,
                  const concurrency::CancellationProbe& probe) const;

  // Deploys the chosen rows of the session. `containers` is absent when the container screen
  // was skipped, `apex_tests` when no tests were chosen. The session's temporary metadata is
  // removed at the end; a failure to remove it is reported beside the result.
  virtual std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError> run_deployment(
      std::shared_ptr<comparison::ComparisonSession> session,
      const std::set<metadata_types::ComponentKey>& selection, domain::FlsMode permission_mode,
      const std::optional<std::set<documents::PermissionComponentKey>>& containers,
      domain::DeployMode deploy_mode, const std::optional<std::vector<std::string>>& apex_tests,
      const concurrency::CancellationProbe& probe) const = 0;

  // The target's permission sets and profiles offered for the transfer; one that the selection
  // deploys as metadata of its own is offered unselectable.
  virtual std::expected<std::vector<app_ports::FlsContainerOption>, app_ports::WorkflowError>
  match_fls_containers(const comparison::ComparisonSession& session,
                       const std::set<metadata_types::ComponentKey>& selection,
                       const concurrency::CancellationProbe& probe) const = 0;

  // The test classes the selection itself brings and those of the target org, one list.
  virtual std::expected<std::vector<app_ports::TestCandidate>, app_ports::WorkflowError>
  list_apex_tests(const comparison::ComparisonSession& session,
                  const std::set<metadata_types::ComponentKey>& selection,
                  const concurrency::CancellationProbe& probe) const = 0;

  // What in the target would block the records of the selected product bundles; an empty plan,
  // without asking the target, when no bundle travels as records.
  virtual std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>
  plan_target_fix(const comparison::ComparisonSession& session,
                  const std::set<metadata_types::ComponentKey>& selection,
                  const concurrency::CancellationProbe& probe) const = 0;

  // Deletes the target copies of the chosen findings (positions in `findings`); nothing is
  // asked of the target when none of them can be deleted.
  virtual std::expected<bundle_transfer::TargetFixResult, app_ports::WorkflowError>
  apply_target_fix(const comparison::ComparisonSession& session,
                   const std::vector<bundle_transfer::TargetFinding>& findings,
                   const std::set<std::size_t>& chosen,
                   const concurrency::CancellationProbe& probe) const = 0;

  // Signs in to a new org through the browser and stores it under `alias`; the alias is
  // checked against `known_orgs` first. Waits while the user signs in, up to ten minutes.
  virtual std::expected<cli::OrgLoginResult, app_ports::WorkflowError>
  create_org_alias(std::string_view alias, std::string_view instance_url,
                   const std::vector<domain::AuthorizedOrg>& known_orgs,
                   const concurrency::CancellationProbe& probe) const = 0;

  // Deploys the job a validating deploy run left on the target.
  virtual std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError>
  quick_deploy(const packaging::ValidatedDeployment& validated,
               const concurrency::CancellationProbe& probe) const = 0;

  // What preparing the two orgs involves; changes nothing.
  virtual std::expected<std::shared_ptr<const org_preparation::PreparationPlan>,
                        app_ports::WorkflowError>
  preview_org_preparation(std::string_view source_alias, std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const = 0;

  // Creates and fills the external-ID field where needed; the plan comes back applied.
  virtual std::expected<std::shared_ptr<const org_preparation::PreparationPlan>,
                        app_ports::WorkflowError>
  perform_org_preparation(std::string_view source_alias, std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const = 0;
};

} // namespace quillmark::app
