// The deploy run's product-bundle record step: the selected bundles' records written into the
// target before the package deploy, one outcome row per bundle row.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "domain/comparison_row.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kBundleNotReportedText =
    "The record transfer did not report this bundle.";

// `rows` are the run's bundle record rows in session order; the outcome rows keep that order.
// Each bundle name is claimed by one row (the first in byte order of the names, then session
// order), tied to that row, its key and its place: the document sent under the name and the
// outcome read for it belong to that row alone, and any other row of the same name fails with
// the claim text. Only a cancelled transfer fails the step; any other failure fails every row
// with its message.
std::expected<std::vector<packaging::DeployOutcomeRow>, app_ports::WorkflowError>
transfer_bundle_records(const app_ports::AppPorts& ports,
                        const comparison::ComparisonSession& session,
                        const std::vector<domain::ComparisonRow>& rows,
                        const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
