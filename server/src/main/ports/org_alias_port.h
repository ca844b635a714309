// The port adapter that creates a new org alias by browser login.
#pragma once

#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

decltype(app_ports::AppPorts::org_alias_creator)
make_org_alias_creator(std::shared_ptr<progress::ProgressReporter> reporter,
                       std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
