// The dependency resolver the compare run calls once per expansion iteration: progress, the
// query context and the conversion of a cancellation into the workflow's failure.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app_ports/workflow_error.h"
#include "domain/dependency_discovery.h"

namespace quillmark::cli {
class CliGateway;
} // namespace quillmark::cli

namespace quillmark::progress {
class ProgressReporter;
} // namespace quillmark::progress

namespace quillmark::dependency {

// (source org, component keys, probe): a found or disabled discovery; the only failure is a
// cancellation, as the Cancelled error with the source org as its detail.
using DependencyResolver =
    std::function<std::expected<domain::DependencyDiscovery, app_ports::WorkflowError>(
        std::string_view, const std::vector<metadata_types::ComponentKey>&,
        const concurrency::CancellationProbe&)>;

DependencyResolver
make_dependency_resolver(std::shared_ptr<const cli::CliGateway> gateway,
                         std::shared_ptr<const progress::ProgressReporter> progress);

} // namespace quillmark::dependency
