// Redaction of secrets (tokens, client secrets, auth URLs, cookies) in text printed by the
// Salesforce CLI, before it reaches a log line, an error or a message.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmark::cli {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// JSON text comes back compact with every secret-named member's value replaced by the marker;
// any other text goes through `redact_secret_text`. Pure and thread-safe.
std::string sanitize_cli_output(std::string_view text);

// Replaces, recursively, the value of every member whose name is a secret key (ASCII case
// ignored) by the JSON string "[REDACTED]".
void redact_json_secrets(json::Json& value);

// Keeps each secret assignment's key and separator and replaces the rest of its line by the
// marker in double quotes.
std::string redact_secret_text(std::string_view text);

} // namespace quillmark::cli
