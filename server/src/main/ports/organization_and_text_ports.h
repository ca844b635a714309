// The port adapters that read an org's edition and redact secrets from texts.
#pragma once

#include <memory>

#include "app/app_ports.h"
#include "cli/gateway.h"

namespace quillmark::server::ports {

decltype(app::AppPorts::organization_reader)
make_organization_reader(std::shared_ptr<const cli::CliGateway> gateway);

// The redaction the gateway applies to CLI output.
decltype(app::AppPorts::text_sanitizer) make_text_sanitizer();

} // namespace quillmark::server::ports
