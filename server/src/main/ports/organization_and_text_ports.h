// The port adapters that read an org's edition and redact secrets from texts.
#pragma once

#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"

namespace quillmark::server::ports {

decltype(app_ports::AppPorts::organization_reader)
make_organization_reader(std::shared_ptr<const cli::CliGateway> gateway);

// The redaction the gateway applies to CLI output.
decltype(app_ports::AppPorts::text_sanitizer) make_text_sanitizer();

} // namespace quillmark::server::ports
