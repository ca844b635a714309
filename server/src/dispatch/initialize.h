// The `initialize` request: checks the client, opens the session log, builds the application
// and the workflow, starts the workers and moves the server to running.
#pragma once

#include <expected>

#include "dispatch/server_context.h"

namespace quillmark::server {

inline constexpr std::uint64_t kProtocolVersion = 41;
inline constexpr std::string_view kServerVersion = "0.1.4";

std::expected<json::Json, protocol::RpcError> initialize(ServerContext& context,
                                                         const json::Json& params);

} // namespace quillmark::server
