// The port adapter that quick-deploys a validated deployment job.
#pragma once

#include <filesystem>
#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

// Reports `deployingPackage`, then runs the quick deploy command on a deploy gateway of its
// own (1,860 seconds) with the workspace root as the CLI's working folder. A refusal or a
// failed command is an `Operation` failure naming the target alias; a cancelled one the
// engine's cancellation.
decltype(app_ports::AppPorts::quick_deployer)
make_quick_deployer(std::filesystem::path workspace_root,
                    std::shared_ptr<progress::ProgressReporter> reporter,
                    std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
