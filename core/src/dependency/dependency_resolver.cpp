// Filling the dependency resolver port.
#include "dependency/dependency_resolver.h"

#include "cli/gateway.h"
#include "dependency/dependency_auto_selection.h"
#include "progress/progress_reporter.h"

namespace quillmark::dependency {

// Each call of the returned function builds its own query context from the shared gateway and
// reporter, so contexts are not carried between expansion iterations.
DependencyResolver
make_dependency_resolver(std::shared_ptr<const cli::CliGateway> gateway,
                         std::shared_ptr<const progress::ProgressReporter> progress) {
  return [gateway = std::move(gateway), progress = std::move(progress)](
             std::string_view org, const std::vector<metadata_types::ComponentKey>& keys,
             const concurrency::CancellationProbe& probe)
             -> std::expected<domain::DependencyDiscovery, app_ports::WorkflowError> {
    // A null reporter is allowed and means no stage is reported.
    if (progress) {
      progress->report_progress(progress::ProgressStage::ResolvingDependencyIds);
    }
    DependencyQueryContext context;
    context.cli = {gateway, kDependencyCommandTimeout};
    with_dependency_progress(context, progress);
    auto discovery = discover_dependencies(context, org, keys, probe);
    // discover_dependencies fails only on a cancellation, so every error becomes the Cancelled
    // workflow error with the source org as its detail.
    if (!discovery) {
      return std::unexpected(app_ports::with_detail(app_ports::cancelled_error(), org));
    }
    return std::move(*discovery);
  };
}

} // namespace quillmark::dependency
