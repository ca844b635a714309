// The three JSON-RPC envelopes the server writes, members in their wire order.
#include "protocol/envelopes.h"

#include <nlohmann/json.hpp>

namespace quillmark::protocol {

// Each envelope is built from an empty object with "jsonrpc" set first; the id is moved in as
// given, so a null id from the caller is written as null.
json::Json make_success_response(json::Json id, json::Json result) {
  json::Json envelope = json::Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["id"] = std::move(id);
  envelope["result"] = std::move(result);
  return envelope;
}

// The error body carries only the code and the message, whichever of the codes declared in the
// header is used.
json::Json make_error_response(json::Json id, const RpcError& error) {
  json::Json body = json::Json::object();
  body["code"] = error.code;
  body["message"] = error.message;
  json::Json envelope = json::Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["id"] = std::move(id);
  envelope["error"] = std::move(body);
  return envelope;
}

// A notification has a method and params but no id member, which is what marks it as a
// notification in JSON-RPC.
json::Json make_notification(std::string_view method, json::Json params) {
  json::Json envelope = json::Json::object();
  envelope["jsonrpc"] = "2.0";
  envelope["method"] = method;
  envelope["params"] = std::move(params);
  return envelope;
}

} // namespace quillmark::protocol
