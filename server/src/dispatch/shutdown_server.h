// The one shutdown sequence shared by every way the server ends.
#pragma once

#include "dispatch/server_context.h"

namespace quillmark::server {

// Brings the server to `ShutDown`: closes the workflow, joins the workers (background,
// org refresh, UI dispatcher, clean-up, each after its queued tasks) and releases them.
// Returns the result of the `shutdown` request, an empty object.
json::Json shutdown_server(ServerContext& context);

} // namespace quillmark::server
