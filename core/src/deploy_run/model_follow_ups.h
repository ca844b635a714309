// The deploy run's Revenue Cloud follow-ups after the package deploy: activating the versions
// whose status was sent Inactive, and transferring the packaged constraint models. Both only
// write notes and statuses into the outcome rows and never fail the run.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/model_transfer_records.h"
#include "comparison/comparison_session.h"
#include "domain/deploy_mode.h"
#include "metadata_types/component_key.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

// A version rewritten from Active to Inactive before the package, to be activated after it.
struct PendingActivation {
  metadata_types::ComponentKey key;
  std::string definition;
  std::string version;
  std::string target_active_id;
  std::string target_active_name;
  friend bool operator==(const PendingActivation&, const PendingActivation&) = default;
};

// A constraint model packaged as an ExpressionSetDefinition row.
struct PackagedModel {
  metadata_types::ComponentKey model_key;
  std::string versions_note;
  std::string model_document;
  domain::ChangeKind model_change = domain::ChangeKind::NO_CHANGE;
  friend bool operator==(const PackagedModel&, const PackagedModel&) = default;
};

// Keyed by the added ExpressionSetDefinition row's key.
using PackagedModels = std::map<metadata_types::ComponentKey, PackagedModel>;

// Each packaged definition's outcome row shows as its constraint model, the versions note in
// front; the packaging step's failure rows follow.
void map_definition_outcomes(std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                             const PackagedModels& models,
                             std::vector<packaging::DeployOutcomeRow> packaging_failures);

// Target alias, API version, version record Id, active flag.
using VersionActivator = decltype(app_ports::AppPorts::expression_set_version_activator);
// The deployed constraint models' tags, model texts and active versions.
using ModelTransferrer = decltype(app_ports::AppPorts::model_transferrer);

// Only in BEST_EFFORT toward an org that is known not to be production, or production with
// best effort allowed; a stop on cancellation leaves the later activations without notes.
void activate_versions(const app_ports::AppPorts& ports, const VersionActivator& activator,
                       const comparison::ComparisonContents& session,
                       const std::vector<PendingActivation>& pending,
                       std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                       domain::DeployMode mode, const concurrency::CancellationProbe& probe);

// Transfers the models whose rows succeeded; the answer can turn a row FAILED.
void report_model_transfer(const app_ports::AppPorts& ports, const ModelTransferrer& transferrer,
                           const comparison::ComparisonContents& session,
                           const PackagedModels& models,
                           std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                           const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
