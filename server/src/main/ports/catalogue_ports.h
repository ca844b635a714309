// The port adapters that feed a comparison from org catalogues: the customizable objects and
// the Apex classes offered for test selection.
#pragma once

#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

// Reports `listingObjects` with the given subject (none when it is empty).
decltype(app_ports::AppPorts::object_catalog)
make_object_catalog(std::shared_ptr<progress::ProgressReporter> reporter,
                    std::shared_ptr<const cli::CliGateway> gateway);

// Always lists Apex classes, whatever type the engine names: it is the test listing.
decltype(app_ports::AppPorts::type_metadata_lister)
make_type_metadata_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                          std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
