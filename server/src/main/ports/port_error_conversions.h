// The fixed conversions from the failures of the core services to the engine's WorkflowError,
// so that one failure always reaches the user with the same kind and the same words.
#pragma once

#include <string_view>

#include "app/workflow_error.h"
#include "cli/cli_command_error.h"
#include "cli/schema_catalog.h"
#include "deployment/fls_sync_request.h"
#include "metadata/retrieve_error.h"

namespace quillmark::server::ports {

// A cancelled run becomes the engine's cancellation (the gateway's own wording is dropped); a
// failed version check becomes `Prerequisite`; every other failure `Operation` with its text.
app::WorkflowError cli_error_to_workflow_error(const cli::CliCommandError& error);

// Replaces any detail the error had: the workflow names the org in authorization texts by it.
app::WorkflowError attach_alias_detail(app::WorkflowError error, std::string_view alias);

// A cancelled field listing becomes the engine's cancellation; anything else `Operation`.
app::WorkflowError schema_error_to_workflow_error(const cli::SchemaCatalogError& error);

// A cancelled retrieve becomes the engine's cancellation; any other failure `Operation` with its
// sentence first and one further message per workspace clean-up failure that came with it.
app::WorkflowError retrieve_error_to_workflow_error(const metadata::RetrieveFailure& failure);

// A cancelled synchronization, retrieve or catalogue query becomes the engine's cancellation;
// any other failure `Operation` with its sentence, the retrieve's and the synchronization's
// workspace clean-up failures after it.
app::WorkflowError permission_error_to_workflow_error(const deployment::FlsSyncError& error);

} // namespace quillmark::server::ports
