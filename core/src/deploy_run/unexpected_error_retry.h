// Sending again, without the components that failed for a specific reason, the components that
// Salesforce answered only with its generic unexpected error; then, one by one, those that still
// show it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/retry_package.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kUnexpectedErrorText = "An unexpected error occurred.";

// `recorded_messages`: every outcome row's component to its (last) message, taken right before
// this step. Returns how many rows the retry package held.
std::size_t retry_after_unexpected_error(const app_ports::AppPorts& ports,
                                         const comparison::ComparisonSession& session,
                                         const std::vector<domain::ComparisonRow>& deploy_rows,
                                         DeployRunResult& result, domain::DeployMode mode,
                                         const MessagesByKey& recorded_messages,
                                         const concurrency::CancellationProbe& probe);

// `rows_sent`: what `retry_after_unexpected_error` returned; a row that was already sent alone
// (or not at all) is not sent alone again.
void retry_rows_alone(const app_ports::AppPorts& ports,
                      const comparison::ComparisonSession& session,
                      const std::vector<domain::ComparisonRow>& deploy_rows,
                      DeployRunResult& result, domain::DeployMode mode, std::size_t rows_sent,
                      const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
