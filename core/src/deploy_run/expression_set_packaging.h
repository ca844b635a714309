// Before the package deploy: Active expression set versions that the target would reject beside
// its own active version are sent Inactive (and activated afterwards), and each selected
// constraint model is packaged as its expression set definition with every version Inactive.
#pragma once

#include <expected>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "deploy_run/model_follow_ups.h"
#include "deploy_run/outcome_notes.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

struct VersionRewriteResult {
  // Rows whose document could not be read; they are also taken out of the batch.
  std::vector<packaging::DeployOutcomeRow> failure_rows;
  std::vector<PendingActivation> pending_activations;
  StepNotes notes;
};

struct ModelPackagingResult {
  // One ExpressionSetDefinition row per packaged model.
  std::vector<domain::ComparisonRow> definition_rows;
  std::vector<packaging::DeployOutcomeRow> failure_rows;
  PackagedModels models;
};

// Changes `batch` in place; fails only when cancelled.
std::expected<VersionRewriteResult, app_ports::WorkflowError>
rewrite_version_status(const app_ports::AppPorts& ports,
                       const comparison::ComparisonContents& session,
                       std::vector<domain::ComparisonRow>& batch, domain::DeployMode mode,
                       const concurrency::CancellationProbe& probe);

// `model_rows`: the deployable, changed ConstraintModel rows of scope RECORDS, in batch order.
// Fails only when cancelled.
std::expected<ModelPackagingResult, app_ports::WorkflowError>
package_versions_and_models(const app_ports::AppPorts& ports,
                            const comparison::ComparisonContents& session,
                            const std::vector<domain::ComparisonRow>& model_rows,
                            const concurrency::CancellationProbe& probe);

// What happened to a packaged definition's versions: `kept` travel Inactive, `left_out` (named,
// document order) were active in the target.
std::string versions_note(std::size_t kept, const std::vector<std::string>& left_out);

} // namespace quillmark::deploy_run
