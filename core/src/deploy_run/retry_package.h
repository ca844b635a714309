// What every follow-up retry of the deploy run shares: when retries may run at all, the one way a
// retry package is deployed, and how a retry's answer replaces a component's outcome row.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "deploy_run/listing_cache.h"
#include "deploy_run/outcome_notes.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "metadata_types/component_key.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

using MessagesByKey = std::map<metadata_types::ComponentKey, std::string>;

// The label the retry note of a Context Definition starts with.
inline constexpr std::string_view kContextDefinitionRetryLabel =
    "Retry of this Context Definition without the references that did not deploy in this run or "
    "that the target named";

bool is_org_endpoint(const domain::Endpoint& endpoint);

// A Best Effort deployment to an org whose package the target answered per component.
bool retries_apply(const comparison::ComparisonSession& session, domain::DeployMode mode,
                   const DeployRunResult& result);

// A metadata row that a retry may send: deployable, changed, scope FULL or TRACKING_ONLY.
bool is_retryable_row(const domain::ComparisonRow& row);

// The rows as one Best Effort package: no Apex tests, no permission transfer, the session's
// source side, target org and API version.
std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>
deploy_retry_package(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                     const std::vector<domain::ComparisonRow>& rows,
                     const concurrency::CancellationProbe& probe);

// Each retry row the answer holds a row for, with the first such answer row, in retry order; a
// row the answer left out keeps its outcome.
void for_each_answered(const std::vector<domain::ComparisonRow>& retry_rows,
                       const packaging::PackageDeployResult& answer,
                       const std::function<void(const domain::ComparisonRow&,
                                                const packaging::DeployOutcomeRow&)>& visit);

packaging::DeployOutcomeRow* first_outcome_row(std::vector<packaging::DeployOutcomeRow>& rows,
                                               const metadata_types::ComponentKey& key);
packaging::DeployOutcomeRow*
first_failed_outcome_row(std::vector<packaging::DeployOutcomeRow>& rows,
                         const metadata_types::ComponentKey& key);

// Replaces the component's first outcome row (any status) with the answer's name, type, change
// and status and `message`; nothing when the component has no row.
void replace_outcome_row(std::vector<packaging::DeployOutcomeRow>& rows,
                         const packaging::DeployOutcomeRow& answer, std::string message);

// The row with another document text.
domain::ComparisonRow with_document(const domain::ComparisonRow& row, std::string text);

} // namespace quillmark::deploy_run
