// The three JSON-RPC envelopes the server writes, the failure of a request and its codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmark::protocol {

inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;
inline constexpr std::int64_t kRequestRefused = -32000;

// No error the server raises carries a data value, so the envelope never writes `data`.
struct RpcError {
  std::int64_t code;
  std::string message;

  friend bool operator==(const RpcError&, const RpcError&) = default;
};

json::Json make_success_response(json::Json id, json::Json result);
json::Json make_error_response(json::Json id, const RpcError& error);
json::Json make_notification(std::string_view method, json::Json params);

} // namespace quillmark::protocol
