// Turning one frame body into at most one outgoing message, under the server's lifecycle.
#include "dispatch/message_handler.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "dispatch/initialize.h"
#include "dispatch/shutdown_server.h"
#include "dispatch/workflow_router.h"

namespace quillmark::server {
namespace {

using json::Json;
using Outcome = std::expected<Json, protocol::RpcError>;

// Used whenever the failure's own text cannot be shown: the server is not running, the thrown
// value carried no text, or redacting the text itself threw.
constexpr std::string_view kInternalErrorText = "The server encountered an internal error.";

Outcome refused(std::string message) {
  return std::unexpected(protocol::RpcError{protocol::kRequestRefused, std::move(message)});
}

// The state mutex stays held for the whole routed call, so the lifecycle cannot change while the
// request is using the running workflow and session log.
Outcome route_when_running(ServerContext& context, const std::string& method, const Json& params) {
  std::lock_guard lock(context.state_mutex);
  if (std::holds_alternative<NotInitialized>(context.state)) {
    return refused("The server has not been initialized.");
  }
  if (std::holds_alternative<ShutDown>(context.state)) {
    return refused("The server has shut down.");
  }
  // Only reached once not-initialized and shut-down are ruled out; if the state held any other
  // alternative, std::get would throw and guarded_dispatch would turn that into an internal error.
  const auto& running = std::get<RunningServer>(context.state);
  return route_workflow_method(
      RouteTarget{*running.workflow, *running.session_log, context.services}, method, params);
}

// `initialize` and `shutdown` skip the running check because they are the requests that move the
// lifecycle; `initialize` takes the state lock itself where it needs it.
Outcome dispatch(ServerContext& context, const std::string& method, const Json& params) {
  if (method == "initialize") {
    return initialize(context, params);
  }
  if (method == "shutdown") {
    return shutdown_server(context);
  }
  return route_when_running(context, method, params);
}

// The message of an internal error: the failure's own text only while the workflow can
// redact it, so no secret it carries reaches the client.
std::string internal_error_text(ServerContext& context, const std::optional<std::string>& text) {
  // A failure during `initialize` leaves the state not running, so that failure always gets the
  // fixed text instead of its own.
  std::lock_guard lock(context.state_mutex);
  const auto* running = std::get_if<RunningServer>(&context.state);
  if (!text || running == nullptr) {
    return std::string(kInternalErrorText);
  }
  return running->workflow->sanitize_message(*text);
}

// An RpcError that dispatch returns passes through unchanged; only thrown values are turned into
// kInternalError here.
Outcome guarded_dispatch(ServerContext& context, const std::string& method, const Json& params) {
  std::optional<std::string> failure;
  try {
    return dispatch(context, method, params);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure.reset();
  }
  std::string message;
  try {
    message = internal_error_text(context, failure);
  } catch (...) {
    // Redaction itself failed: the text cannot be shown safely.
    message = kInternalErrorText;
  }
  return std::unexpected(protocol::RpcError{protocol::kInternalError, std::move(message)});
}

} // namespace

std::optional<json::Json> handle_message(ServerContext& context, std::string_view body) {
  auto parsed = json::parse_json(body);
  if (!parsed) {
    return protocol::make_error_response(
        nullptr, {protocol::kParseError, "Could not parse the JSON-RPC message."});
  }
  const Json& message = *parsed;
  // The id is taken only from an object; an explicit `"id": null` still counts as present, so that
  // message gets a response carrying a null id.
  const Json* id = nullptr;
  if (message.is_object()) {
    if (const auto found = message.find("id"); found != message.end()) {
      id = &*found;
    }
  }
  // A message without a method is answered even when it has no id, with a null id in its place, so
  // an unparseable notification is never silently dropped.
  const auto method = json::string_member(message, "method");
  if (!method) {
    return protocol::make_error_response(
        id != nullptr ? *id : Json(nullptr),
        {protocol::kInvalidRequest, "The request is missing the method field."});
  }
  const Json* params_member = json::find_member(message, "params");
  // An absent params member reaches the handlers as JSON null, the same as an explicit null.
  const Json params = params_member != nullptr ? *params_member : Json(nullptr);

  // Notifications are dispatched like requests, so their effects happen; only the reply is
  // discarded.
  Outcome outcome = guarded_dispatch(context, std::string(*method), params);
  if (id == nullptr) {
    return std::nullopt;
  }
  if (outcome) {
    return protocol::make_success_response(*id, std::move(*outcome));
  }
  return protocol::make_error_response(*id, outcome.error());
}

} // namespace quillmark::server
