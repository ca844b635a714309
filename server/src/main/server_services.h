// The services the process is composed with.
#pragma once

#include "dispatch/server_context.h"

namespace quillmark::server {

// Until the workflow engine and the application services are part of the build, `initialize`
// builds the unavailable workflow: every request is answered, as refused.
ServerServices make_server_services();

} // namespace quillmark::server
