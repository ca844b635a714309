// The services the process is composed with.
#pragma once

#include "dispatch/server_context.h"

namespace quillmark::server {

// The composition root over this process's environment, the workflow engine and the wire form
// of its states.
ServerServices make_server_services();

} // namespace quillmark::server
