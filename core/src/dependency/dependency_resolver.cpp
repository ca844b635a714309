// Filling the dependency resolver port.
#include "dependency/dependency_resolver.h"

#include "cli/gateway.h"
#include "dependency/dependency_auto_selection.h"
#include "progress/progress_reporter.h"

namespace quillmark::dependency {

DependencyResolver
make_dependency_resolver(std::shared_ptr<const cli::CliGateway> gateway,
                         std::shared_ptr<const progress::ProgressReporter> progress) {
  return [gateway = std::move(gateway), progress = std::move(progress)](
             std::string_view org, const std::vector<ComponentKey>& keys,
             const concurrency::CancellationProbe& probe)
             -> std::expected<DependencyDiscovery, app::WorkflowError> {
    if (progress) {
      progress->report_progress(progress::ProgressStage::ResolvingDependencyIds);
    }
    DependencyQueryContext context;
    context.cli = {gateway, kDependencyCommandTimeout};
    with_dependency_progress(context, progress);
    auto discovery = discover_dependencies(context, org, keys, probe);
    if (!discovery) {
      return std::unexpected(app::with_detail(app::cancelled_error(), org));
    }
    return std::move(*discovery);
  };
}

} // namespace quillmark::dependency
