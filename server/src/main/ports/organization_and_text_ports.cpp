// The port adapters that read an org's edition and redact secrets from texts.
#include "main/ports/organization_and_text_ports.h"

#include "cli/secret_redaction.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"

namespace quillmark::server::ports {

// Builds the organization reader port; the lambda owns a share of the gateway, so the gateway
// stays alive as long as the returned function does.
decltype(app_ports::AppPorts::organization_reader)
make_organization_reader(std::shared_ptr<const cli::CliGateway> gateway) {
  return [gateway = std::move(gateway)](std::string_view alias, app_ports::Probe probe)
             -> std::expected<cli::catalogs::OrganizationKind, app_ports::WorkflowError> {
    // A fresh catalog context is built from the gateway on every call; a CLI failure becomes a
    // workflow error, and a found kind is moved out.
    auto kind = cli::catalogs::query_organization_kind(catalog_context(gateway), alias, probe);
    if (!kind) {
      return std::unexpected(cli_error_to_workflow_error(kind.error()));
    }
    return std::move(*kind);
  };
}

// Captures nothing and keeps no state, so each call just hands its text to the CLI output
// redaction.
decltype(app_ports::AppPorts::text_sanitizer) make_text_sanitizer() {
  return [](std::string_view text) { return cli::sanitize_cli_output(text); };
}

} // namespace quillmark::server::ports
