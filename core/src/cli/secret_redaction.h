// Redaction of secrets (tokens, client secrets, auth URLs, cookies) in text printed by the
// Salesforce CLI, before it reaches a log line, an error or a message.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "regex/re2.h"

namespace quillmark::cli {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// JSON text comes back compact with every secret-named member's value replaced by the marker;
// any other text goes through `redact_secret_text`. Pure and thread-safe.
std::string sanitize_cli_output(std::string_view text);

// Replaces, recursively, the value of every member whose name is a secret key (ASCII case
// ignored, words joined in camel case, by "_" or by "-") by the JSON string "[REDACTED]", and
// passes every other string, member names included, through `redact_secret_text`.
void redact_json_secrets(json::Json& value);

// Keeps each secret assignment's key and separator and replaces the rest of its line by the
// marker in double quotes; a bearer token loses its token the same way. Works on bytes: text
// that is not valid UTF-8 is redacted like any other.
std::string redact_secret_text(std::string_view text);

// The narrower pattern of query error texts: five keys (not "set-cookie"), no quotes, and a
// value that ends at a comma, semicolon, white space, "}" or "]" and does not begin with a quote
// or a backslash. Group 1 is the key and its separator. Built with `regex::byte_options`, for
// `regex::replace_all_bytes`.
const RE2& secret_key_value_regex();

} // namespace quillmark::cli
