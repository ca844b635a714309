// The fixed conversions from the failures of the core services to the engine's WorkflowError,
// so that one failure always reaches the user with the same kind and the same words.
#pragma once

#include <string_view>

#include "app_ports/workflow_error.h"
#include "cli/cli_command_error.h"
#include "cli/schema_catalog.h"
#include "git/repository_error.h"
#include "permission_sync/fls_sync_request.h"
#include "retrieval/retrieve_error.h"

namespace quillmark::server::ports {

// A cancelled run becomes the engine's cancellation (the gateway's own wording is dropped); a
// failed version check becomes `Prerequisite`; every other failure `Operation` with its text.
app_ports::WorkflowError cli_error_to_workflow_error(const cli::CliCommandError& error);

// Replaces any detail the error had: the workflow names the org in authorization texts by it.
app_ports::WorkflowError attach_alias_detail(app_ports::WorkflowError error,
                                             std::string_view alias);

// A cancelled field listing becomes the engine's cancellation; anything else `Operation`.
app_ports::WorkflowError schema_error_to_workflow_error(const cli::SchemaCatalogError& error);

// A cancelled retrieve becomes the engine's cancellation; any other failure `Operation` with its
// sentence first and one further message per workspace clean-up failure that came with it.
app_ports::WorkflowError
retrieve_error_to_workflow_error(const retrieval::RetrieveFailure& failure);

// A cancelled synchronization, retrieve or catalogue query becomes the engine's cancellation (a
// synchronization cancelled after some containers were deployed names them after it);
// any other failure `Operation` with its sentence, the retrieve's and the synchronization's
// workspace clean-up failures after it.
app_ports::WorkflowError
permission_error_to_workflow_error(const permission_sync::FlsSyncError& error);

// Every repository failure reaches the user as `Operation` with its own sentence.
app_ports::WorkflowError repository_error_to_workflow_error(const git::RepositoryError& error);

} // namespace quillmark::server::ports
