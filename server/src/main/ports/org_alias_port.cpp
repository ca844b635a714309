// The port adapter that creates a new org alias by browser login.
#include "main/ports/org_alias_port.h"

#include <chrono>

#include "cli/org_login.h"
#include "main/ports/port_error_conversions.h"

namespace quillmark::server::ports {
namespace {

// The CLI itself waits ten minutes for the sign-in; the command gets no longer.
constexpr std::chrono::seconds kOrgLoginTimeout{600};

} // namespace

decltype(app_ports::AppPorts::org_alias_creator)
make_org_alias_creator(std::shared_ptr<progress::ProgressReporter> reporter,
                       std::shared_ptr<const cli::CliGateway> gateway) {
  return
      [reporter = std::move(reporter), gateway = std::move(gateway)](
          std::string_view alias, std::string_view instance_url,
          const std::vector<domain::AuthorizedOrg>& known_orgs,
          app_ports::Probe probe) -> std::expected<cli::OrgLoginResult, app_ports::WorkflowError> {
        reporter->report_progress(progress::ProgressStage::WaitingForBrowserSignIn);
        auto login = cli::login_org_web(cli::CatalogContext{gateway, kOrgLoginTimeout}, alias,
                                        instance_url, known_orgs, probe);
        if (!login) {
          // The login's own cancellation sentence is for a login stopped from outside; a stop
          // through the operation's probe is the operation's cancellation.
          if (probe.is_cancelled()) {
            return std::unexpected(app_ports::cancelled_error());
          }
          return std::unexpected(cli_error_to_workflow_error(login.error()));
        }
        return std::move(*login);
      };
}

} // namespace quillmark::server::ports
