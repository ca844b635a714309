// The one place that turns the server's configuration into services: it locates the
// Salesforce CLI, builds the gateway and fills the App's ports with their adapters.
#pragma once

#include <filesystem>
#include <memory>

#include "app_ports/app_ports.h"
#include "cli/cli_response_cache.h"
#include "cli/gateway.h"
#include "cli/sf_locator.h"
#include "dispatch/server_context.h"
#include "git/git_client.h"
#include "logging/session_logger.h"
#include "progress/progress_reporter.h"

namespace quillmark::server {

// The ports whose services exist, filled with their adapters over the shared gateway and the
// session's reporter; every other port keeps its fixed "not available" failure.
// Workspaces are made inside `workspace_root`, the root given at `initialize`.
app_ports::AppPorts compose_app_ports(std::shared_ptr<const cli::CliGateway> gateway,
                                      std::shared_ptr<progress::ProgressReporter> reporter,
                                      const std::filesystem::path& workspace_root);

// The ports of git repositories, over the session's one git client.
void fill_git_ports(app_ports::AppPorts& ports, std::shared_ptr<const git::GitClient> client,
                    std::shared_ptr<progress::ProgressReporter> reporter,
                    const std::filesystem::path& workspace_root);

// The sf program found through PATH, HOME and the fixed install paths read by `environment`;
// the bare "sf" when none qualifies, so a missing CLI shows first in the CLI check.
std::string locate_sf_program(const cli::EnvironmentReader& environment);

// Builds the services of one session. Cannot fail: environment problems only shrink the
// candidate list of the CLI, and the endpoint memory works without a data directory.
AppServices compose_app_services(const std::filesystem::path& workspace_root,
                                 std::shared_ptr<progress::ProgressReporter> reporter,
                                 std::shared_ptr<logging::SessionLogger> logger,
                                 std::shared_ptr<cli::CliResponseCache> response_cache,
                                 const cli::EnvironmentReader& environment);

// The factory `initialize` calls once per session. It keeps the process-wide response cache,
// so the gateway of every session and the workflow share that one cache.
AppFactory make_app_factory(std::shared_ptr<cli::CliResponseCache> response_cache,
                            cli::EnvironmentReader environment);

// The environment of this process.
cli::EnvironmentReader process_environment();

} // namespace quillmark::server
