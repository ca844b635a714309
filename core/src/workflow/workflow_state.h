// The immutable snapshot the workflow publishes after every change: one of thirteen screens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_ports/deploy_choices.h"
#include "bundle_transfer/target_health_check.h"
#include "cli/catalogs/listed_component.h"
#include "comparison/comparison_session.h"
#include "deploy_run/deploy_run_result.h"
#include "domain/authorized_org.h"
#include "domain/deploy_mode.h"
#include "domain/endpoint.h"
#include "domain/fls_mode.h"
#include "domain/selection_map.h"
#include "metadata_types/component_key.h"
#include "metadata_types/metadata_type.h"
#include "org_preparation/preparation_plan.h"
#include "workflow/workflow.h"

namespace quillmark::workflow {

// The codes are the order of the kinds.
enum class StateKind : std::uint8_t {
  LoadingOrgs = 0,
  Selecting = 1,
  ReturningToSelection = 2,
  LoadingComponents = 3,
  Comparing = 4,
  Reviewing = 5,
  SelectingTests = 6,
  SelectingFlsContainers = 7,
  TargetHealth = 8,
  Deploying = 9,
  QuickDeploying = 10,
  Results = 11,
  Error = 12,
};

// "loadingOrgs", "selecting", ...
std::string_view state_kind_name(StateKind kind);

// The external-ID key check of the chosen org pair.
enum class ExternalKeyStatus : std::uint8_t {
  Checking = 0,
  Present = 1,
  Missing = 2,
  Unavailable = 3
};

std::string_view external_key_status_name(ExternalKeyStatus status);

// What the last manifest or session import put into the selection.
struct ImportSummary {
  std::uint64_t imported = 0;
  std::vector<std::string> warnings;

  friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

using Components = std::vector<cli::catalogs::ListedComponent>;
using SessionRef = std::shared_ptr<comparison::ComparisonSession>;

struct LoadingOrgsState {};

struct SelectingState {
  std::vector<domain::AuthorizedOrg> orgs;
  // The listing of `current_type` for the source; empty when there is none.
  Components components;
  std::optional<std::string> error_message;
  std::optional<ImportSummary> import_summary;
  std::optional<domain::Endpoint> source;
  std::optional<domain::Endpoint> target;
  domain::SelectionMap manifest;
  metadata_types::MetadataType current_type = metadata_types::MetadataType::CustomField;
  std::optional<ExternalKeyStatus> external_keys;
  // The plan of the last org preparation inspected or applied; shared with the serializer.
  std::shared_ptr<const org_preparation::PreparationPlan> org_preparation;
};

struct ReturningToSelectionState {
  std::vector<domain::AuthorizedOrg> orgs;
  std::optional<domain::Endpoint> source;
  std::optional<domain::Endpoint> target;
  metadata_types::MetadataType current_type = metadata_types::MetadataType::CustomField;
  Components components;
  domain::SelectionMap manifest;
};

struct LoadingComponentsState {
  std::vector<domain::AuthorizedOrg> orgs;
  domain::Endpoint source;
  std::optional<domain::Endpoint> target;
};

struct ComparingState {
  domain::Endpoint source;
  domain::Endpoint target;
  domain::SelectionMap manifest;
};

// What an imported session scenario preselects for the deployment.
struct ScenarioPreselection {
  ComponentKeySet selected;
  std::optional<domain::FlsMode> fls_mode;
  std::optional<domain::DeployMode> deploy_mode;
  // The scenario's entries that matched no row, as written in the scenario.
  std::vector<std::string> unmatched;

  friend bool operator==(const ScenarioPreselection&, const ScenarioPreselection&) = default;
};

struct ReviewingState {
  SessionRef session;
  std::optional<std::string> error_message;
  // The session's rows with their edited flags as they stood when the review was shown.
  std::vector<domain::ComparisonRow> rows{};
  std::optional<ScenarioPreselection> scenario_preselection{};
};

struct SelectingTestsState {
  SessionRef session;
  ComponentKeySet selected;
  domain::FlsMode fls_mode{};
  domain::DeployMode deploy_mode{};
  std::optional<domain::DeployMode> scenario_deploy_mode;
  std::vector<app_ports::TestCandidate> candidates{};
  // The review's rows as they stood when the screen was shown; the way back shows them.
  std::vector<domain::ComparisonRow> rows{};
};

struct SelectingFlsContainersState {
  SessionRef session;
  ComponentKeySet selected;
  domain::FlsMode fls_mode{};
  domain::DeployMode deploy_mode{};
  std::vector<app_ports::FlsContainerOption> containers{};
  // The containers an imported session file names; none without one. The screen preselects
  // these, or every selectable container when there are none.
  std::optional<std::set<PermissionContainerRef>> scenario_containers{};
  std::vector<std::string> scenario_unmatched_containers;
  std::optional<std::vector<std::string>> apex_tests;
  std::optional<domain::DeployMode> scenario_deploy_mode;
  // The review's rows as they stood when the screen was shown; the way back shows them.
  std::vector<domain::ComparisonRow> rows{};
};

struct TargetHealthState {
  SessionRef session;
  ComponentKeySet selected;
  domain::FlsMode fls_mode{};
  domain::DeployMode deploy_mode{};
  // In the check's order; the client names them by position.
  std::vector<bundle_transfer::TargetFinding> findings;
  std::uint64_t dependents = 0;
  std::vector<std::string> fix_refusals;
  // The review's rows as they stood when the screen was shown; the way back shows them.
  std::vector<domain::ComparisonRow> rows{};
};

struct DeployingState {
  SessionRef session;
  ComponentKeySet selected;
  domain::FlsMode fls_mode{};
  domain::DeployMode deploy_mode{};
  std::optional<std::vector<std::string>> apex_tests;
};

struct QuickDeployingState {
  std::string target_alias;
};

// The outcome of a deployment or a quick deploy; holds no comparison.
struct ResultsState {
  deploy_run::DeployRunResult summary;
};

struct ErrorState {
  std::string message;
  std::optional<std::string> details;
};

// The alternatives are in the order of the kinds, so the index is the kind's code.
using StateContent =
    std::variant<LoadingOrgsState, SelectingState, ReturningToSelectionState,
                 LoadingComponentsState, ComparingState, ReviewingState, SelectingTestsState,
                 SelectingFlsContainersState, TargetHealthState, DeployingState,
                 QuickDeployingState, ResultsState, ErrorState>;

struct WorkflowState {
  StateContent content;

  StateKind kind() const { return static_cast<StateKind>(content.index()); }
};

} // namespace quillmark::workflow
