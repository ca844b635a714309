// The App ports over the product-bundle record services: the record transfer, the target
// health check and the target fix, each given a record port built for the call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"
#include "record_port/record_rest_port.h"

namespace quillmark::server::ports {

inline constexpr std::string_view kTransferCancelledText =
    "The transfer was cancelled; a request already sent is still applied by the target.";

// The record port of one call, from the API version the engine's request names.
using RecordPortFactory =
    std::function<std::shared_ptr<const record_port::RecordRestPort>(std::string api_version)>;

RecordPortFactory cli_record_port_factory(std::shared_ptr<const cli::CliGateway> gateway);

decltype(app_ports::AppPorts::bundle_record_transferrer)
make_bundle_record_transferrer(std::shared_ptr<progress::ProgressReporter> reporter,
                               RecordPortFactory record_ports);

decltype(app_ports::AppPorts::target_fix_planner)
make_target_fix_planner(std::shared_ptr<progress::ProgressReporter> reporter,
                        RecordPortFactory record_ports);

decltype(app_ports::AppPorts::target_fix_applier)
make_target_fix_applier(std::shared_ptr<progress::ProgressReporter> reporter,
                        RecordPortFactory record_ports);

// The generic cancellation, then how far the fix got and whether a request was still out.
app_ports::WorkflowError target_fix_cancelled_error(const bundle_transfer::TargetFixCancelled& at);

} // namespace quillmark::server::ports
