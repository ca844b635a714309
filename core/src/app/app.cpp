// The AppFacade operations whose bodies only guard and forward to ports.
#include "app/app.h"

#include <stdexcept>
#include <variant>

#include "apex_tests/apex_test_candidates.h"
#include "app/git_side_compare.h"
#include "comparison/comparison_session.h"
#include "comparison/row_queries.h"
#include "deploy_run/deploy_run.h"
#include "deploy_run/quick_deploy_run.h"
#include "metadata_types/data_registry.h"
#include "metadata_types/type_catalogue.h"
#include "org_preparation/external_keys.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::app {
namespace {

using metadata_types::MetadataTag;

bool is_record_built_type(metadata_types::MetadataType type) {
  return type.tag() == MetadataTag::ProductBundle || type.tag() == MetadataTag::ConstraintModel;
}

// Objects whose records are matched by one key field; composite keys are matched otherwise.
std::set<std::string> single_key_registry_objects() {
  std::set<std::string> names;
  for (const metadata_types::DataRegistryEntry& entry : metadata_types::data_registry()) {
    if (std::holds_alternative<metadata_types::KeyField>(entry.key)) {
      names.emplace(entry.object_api_name);
    }
  }
  return names;
}

} // namespace

std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError>
App::list_orgs(const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  return ports_.org_lister(probe);
}

std::expected<std::vector<cli::catalogs::ListedComponent>, app_ports::WorkflowError>
App::list_type_components(const domain::Endpoint& source, metadata_types::MetadataType type,
                          const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const auto* git = std::get_if<domain::GitEndpoint>(&source);
  if (git != nullptr && is_record_built_type(type)) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         kListingGitRevenueCloudText));
  }
  if (type.is_data_record()) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         kListingDataRecordText));
  }
  if (git != nullptr) {
    return ports_.git_source_inspector(*git, type, probe);
  }
  const std::string_view alias =
      text::trim_white_space(std::get<domain::AuthorizedOrg>(source).alias);
  if (alias.empty()) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         kListingBlankSourceText));
  }
  const metadata_types::ListingKind& listing = metadata_types::type_descriptor(type).listing_kind;
  if (std::holds_alternative<metadata_types::ObjectCatalogue>(listing)) {
    return ports_.object_catalog(alias, alias, probe);
  }
  if (const auto* by_name = std::get_if<metadata_types::MetadataList>(&listing)) {
    return ports_.metadata_lister(alias, by_name->type_name, probe);
  }
  if (std::get<metadata_types::Records>(listing).source ==
      metadata_types::RecordSource::ConstraintModels) {
    return ports_.constraint_model_lister(alias, probe);
  }
  return ports_.bundle_lister(alias, probe);
}

std::expected<ExternalKeyVerdict, app_ports::WorkflowError>
App::inspect_external_keys(std::string_view source_alias, std::string_view target_alias,
                           const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const std::set<std::string> objects = single_key_registry_objects();
  auto source = ports_.external_key_field_lister(source_alias, objects, probe);
  if (!source) {
    return std::unexpected(std::move(source.error()));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto target = ports_.external_key_field_lister(target_alias, objects, probe);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  return org_preparation::check_external_id_coverage(*source, *target) ==
                 org_preparation::ExternalKeyVerdict::Covered
             ? ExternalKeyVerdict::Ready
             : ExternalKeyVerdict::NeedsPreparation;
}

std::expected<void, app_ports::WorkflowError>
App::validate_git_target(const domain::Endpoint& target) const {
  if (const auto* git = std::get_if<domain::GitEndpoint>(&target)) {
    return ports_.git_target_validator(*git);
  }
  return {};
}

App::App(app_ports::AppPorts ports)
    : ports_(std::move(ports)), roads_{.git_side = [this](const CompareRequest& request,
                                                          app_ports::Probe probe) {
        return compare_git_side(ports_, request, probe);
      }} {}

bool App::resolve_git_repo(const std::filesystem::path& folder) const {
  return ports_.git_repo_resolver(folder).value_or(false);
}

std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
App::inspect_git_repo(const std::filesystem::path& folder) const {
  return ports_.git_repo_inspector(folder);
}

std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
App::init_git_repo(const std::filesystem::path& folder) const {
  return ports_.git_repo_initializer(folder);
}

std::string App::sanitize_display_message(std::string_view text) const {
  return app_ports::display_message(ports_, text);
}

std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
App::run_comparison(const domain::Endpoint& source, const domain::Endpoint& target,
                    const domain::SelectionMap& selection, CompareOptions options,
                    const concurrency::CancellationProbe& probe) const {
  return app::run_comparison(ports_, roads_,
                             CompareRequest{source, target, selection, options.layout_elements,
                                            options.allow_best_effort_on_production,
                                            options.retry_unexpected_errors_alone},
                             probe);
}

std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError> App::run_deployment(
    std::shared_ptr<comparison::ComparisonSession> session,
    const std::set<metadata_types::ComponentKey>& selection, domain::FlsMode permission_mode,
    const std::optional<std::set<documents::PermissionComponentKey>>& containers,
    domain::DeployMode deploy_mode, const std::optional<std::vector<std::string>>& apex_tests,
    const concurrency::CancellationProbe& probe) const {
  if (!session) {
    throw std::logic_error("run_deployment needs a comparison session");
  }
  return deploy_run::run_deployment(
      ports_, *session, {selection, permission_mode, containers, deploy_mode, apex_tests}, probe);
}

std::expected<std::vector<app_ports::FlsContainerOption>, app_ports::WorkflowError>
App::match_fls_containers(const comparison::ComparisonSession& session,
                          const std::set<metadata_types::ComponentKey>& selection,
                          const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto options = ports_.permission_container_matcher(session.contents().source_side,
                                                     session.contents().target_side, probe);
  if (!options) {
    return std::unexpected(std::move(options.error()));
  }
  // A container the deployment carries as metadata would be overwritten by its own row.
  const std::set<comparison::PermissionContainerRef> deployed =
      comparison::permission_container_rows(session.rows(), selection);
  for (app_ports::FlsContainerOption& option : *options) {
    if (deployed.contains(comparison::PermissionContainerRef{option.kind, option.api_name})) {
      option.selectable = false;
      option.block_reason = std::string(app_ports::kContainerDeployedByOwnRowText);
    }
  }
  return std::move(*options);
}

std::expected<std::vector<app_ports::TestCandidate>, app_ports::WorkflowError>
App::list_apex_tests(const comparison::ComparisonSession& session,
                     const std::set<metadata_types::ComponentKey>& selection,
                     const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  std::vector<std::string> detected =
      comparison::detect_apex_test_classes(session.rows(), selection);
  auto listed = ports_.type_metadata_lister(session.contents().target_username,
                                            metadata_types::MetadataType::ApexClass, probe);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  std::vector<std::string> org_classes;
  org_classes.reserve(listed->size());
  for (cli::catalogs::ListedComponent& entry : *listed) {
    org_classes.push_back(std::move(entry.api_name));
  }
  std::vector<app_ports::TestCandidate> candidates;
  for (apex_tests::ApexTestCandidate& found :
       apex_tests::collect_apex_test_candidates(std::move(detected), std::move(org_classes))) {
    // The deployment's own tests are the ones the user most likely wants to run.
    candidates.push_back(app_ports::TestCandidate{std::move(found.name),
                                                  found.in_selection
                                                      ? app_ports::TestCandidateOrigin::SESSION
                                                      : app_ports::TestCandidateOrigin::TARGET,
                                                  found.in_selection});
  }
  return candidates;
}

std::expected<cli::OrgLoginResult, app_ports::WorkflowError>
App::create_org_alias(std::string_view alias, std::string_view instance_url,
                      const std::vector<domain::AuthorizedOrg>& known_orgs,
                      const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  return ports_.org_alias_creator(alias, instance_url, known_orgs, probe);
}

std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError>
App::quick_deploy(const packaging::ValidatedDeployment& validated,
                  const concurrency::CancellationProbe& probe) const {
  return deploy_run::quick_deploy(ports_, validated, probe);
}

std::expected<std::shared_ptr<const org_preparation::PreparationPlan>, app_ports::WorkflowError>
App::preview_org_preparation(std::string_view source_alias, std::string_view target_alias,
                             const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto plan = ports_.org_preparation_inspector(source_alias, target_alias, probe);
  if (!plan) {
    return std::unexpected(std::move(plan.error()));
  }
  return std::make_shared<const org_preparation::PreparationPlan>(std::move(*plan));
}

std::expected<std::shared_ptr<const org_preparation::PreparationPlan>, app_ports::WorkflowError>
App::perform_org_preparation(std::string_view source_alias, std::string_view target_alias,
                             const concurrency::CancellationProbe& probe) const {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto plan = ports_.org_preparation_applier(source_alias, target_alias, probe);
  if (!plan) {
    return std::unexpected(std::move(plan.error()));
  }
  return std::make_shared<const org_preparation::PreparationPlan>(std::move(*plan));
}

std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
AppFacade::compare_endpoints(const domain::Endpoint& source, const domain::Endpoint& target,
                             const domain::SelectionMap& selection, bool layout_elements,
                             const concurrency::CancellationProbe& probe) const {
  return compare_with_option(source, target, selection, layout_elements, false, probe);
}

std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
AppFacade::compare_with_option(const domain::Endpoint& source, const domain::Endpoint& target,
                               const domain::SelectionMap& selection, bool layout_elements,
                               bool allow_best_effort_on_production,
                               const concurrency::CancellationProbe& probe) const {
  CompareOptions options;
  options.layout_elements = layout_elements;
  options.allow_best_effort_on_production = allow_best_effort_on_production;
  return run_comparison(source, target, selection, options, probe);
}

std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
AppFacade::compare_aliases(std::string_view source_alias, std::string_view target_alias,
                           const domain::SelectionMap& selection,
                           const concurrency::CancellationProbe& probe) const {
  const auto org_of = [](std::string_view alias) {
    domain::AuthorizedOrg org;
    org.alias = std::string(alias);
    org.listing_group = domain::OrgListingGroup::Other;
    return org;
  };
  return compare_endpoints(org_of(source_alias), org_of(target_alias), selection, false, probe);
}

std::shared_ptr<App> new_app(app_ports::AppPorts ports) {
  return std::make_shared<App>(std::move(ports));
}

} // namespace quillmark::app
