// The port adapters that list what an org holds: the CLI's orgs, the components of one
// metadata type, and the product bundles and constraint models that stand in for types.
#pragma once

#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

// Checks the CLI first; the org list is not asked for when the check fails.
decltype(app_ports::AppPorts::org_lister)
make_org_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                std::shared_ptr<const cli::CliGateway> gateway);

// The three below name the org alias as the detail of every failure.
decltype(app_ports::AppPorts::metadata_lister)
make_metadata_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                     std::shared_ptr<const cli::CliGateway> gateway);
decltype(app_ports::AppPorts::bundle_lister)
make_bundle_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                   std::shared_ptr<const cli::CliGateway> gateway);
decltype(app_ports::AppPorts::constraint_model_lister)
make_constraint_model_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                             std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
