// Turning one frame body into at most one outgoing message, under the server's lifecycle.
#pragma once

#include <optional>
#include <string_view>

#include "dispatch/server_context.h"

namespace quillmark::server {

// The complete response to queue; nothing for a notification once its method was found.
// Every failure, an internal one included, becomes an error response: the server keeps
// serving.
std::optional<json::Json> handle_message(ServerContext& context, std::string_view body);

} // namespace quillmark::server
