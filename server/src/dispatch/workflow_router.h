// Routing the `workflow/*` requests of a running server to the workflow's operations.
#pragma once

#include <expected>
#include <string_view>

#include "dispatch/server_context.h"

namespace quillmark::server {

struct RouteTarget {
  workflow::Workflow& workflow;
  SessionLog& session_log;
  const ServerServices& services;
};

// Decodes the parameters (the first refusal ends the request) and calls one operation.
std::expected<json::Json, protocol::RpcError>
route_workflow_method(const RouteTarget& target, std::string_view method, const json::Json& params);

json::Json operation_id_result(std::optional<workflow::OperationId> operation_id);

} // namespace quillmark::server
