// Redaction of secrets (tokens, client secrets, auth URLs, cookies) in text printed by the
// Salesforce CLI, before it reaches a log line, an error or a message.
#include "cli/secret_redaction.h"

#include <array>
#include <cctype>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "regex/byte_pattern.h"
#include "regex/pattern.h"

namespace quillmark::cli {
namespace {

// "set-cookie" stays last: the key-value pattern takes every key before it.
constexpr std::array<std::string_view, 6> kSecretKeys{
    "accessToken", "refreshToken", "authorization", "clientSecret", "sfdxAuthUrl", "set-cookie",
};

// The keys as one RE2 alternation. Each key is also found with its words joined by "_" or "-"
// ("access_token", "Set_Cookie"), the forms OAuth answers and headers use; the patterns ignore
// case.
std::string key_alternation(std::span<const std::string_view> keys) {
  constexpr std::string_view kWordJoint = "[_-]?";
  std::string alternation;
  for (const std::string_view key : keys) {
    if (!alternation.empty()) {
      alternation += '|';
    }
    for (const char c : key) {
      if (c == '-') {
        alternation += kWordJoint;
      } else {
        if (std::isupper(static_cast<unsigned char>(c))) {
          alternation += kWordJoint;
        }
        alternation += regex::escape_literal(std::string_view(&c, 1));
      }
    }
  }
  return alternation;
}

const RE2& secret_key_name_regex() {
  static const regex::Pattern kPattern{fmt::format("(?i)(?:{})", key_alternation(kSecretKeys)),
                                       regex::byte_options()};
  return kPattern;
}

bool is_secret_key(std::string_view name) {
  return RE2::FullMatch(name, secret_key_name_regex());
}

std::string build_secret_assignment_pattern() {
  // A quote around the key may be escaped, as in JSON written inside a JSON string.
  const std::string quote = R"((?:\\*["'])?)";
  // White space between key and separator includes line breaks, so a key at the end of one
  // line takes the value on the next one.
  const std::string space = fmt::format("{}*", regex::kByteWhiteSpaceClass);
  const std::string key_and_separator =
      fmt::format("{}(?:{}){}{}[:=]{}", quote, key_alternation(kSecretKeys), quote, space, space);
  // A value runs to the end of its line. When it holds another key whose value stands on a
  // later line, the redaction runs on to the end of that value too.
  return fmt::format(R"((?i)({})(?:[^\r\n]*{})*[^\r\n]*)", key_and_separator, key_and_separator);
}

const RE2& secret_assignment_regex() {
  static const regex::Pattern kPattern{build_secret_assignment_pattern(), regex::byte_options()};
  return kPattern;
}

// "Bearer" and a token. The token must hold a digit, so that prose such as
// `WWW-Authenticate: Bearer realm="api"` keeps its words; bytes outside ASCII count as token
// characters, so that a stray one cannot cut a token short.
const RE2& bearer_token_regex() {
  static const regex::Pattern kPattern{
      R"((?i)(bearer[\t\n\v\f\r ]+)[A-Za-z0-9\-._~+/!\x80-\xff]*[0-9][A-Za-z0-9\-._~+/!\x80-\xff]*=*)",
      regex::byte_options()};
  return kPattern;
}

std::string quoted_marker_rewrite() {
  return fmt::format("\\1\"{}\"", kRedactedMarker);
}

void redact_member_names(json::Json& object) {
  bool renamed = false;
  for (auto it = object.begin(); it != object.end() && !renamed; ++it) {
    renamed = redact_secret_text(it.key()) != it.key();
  }
  if (!renamed) {
    return;
  }
  json::Json redacted = json::Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    redacted[redact_secret_text(it.key())] = std::move(it.value());
  }
  object = std::move(redacted);
}

} // namespace

const RE2& secret_key_value_regex() {
  // A value that begins with a quote or a backslash is the quoted marker that
  // `sanitize_cli_output` already wrote (escaped inside a JSON string); it is left whole.
  static const regex::Pattern kPattern{
      fmt::format(R"((?i)((?:{}){}*[:=]{}*)[^"'\\,;}}\]\t\n\v\f\r ][^,;}}\]\t\n\v\f\r ]*)",
                  key_alternation(std::span(kSecretKeys).first(5)), regex::kByteWhiteSpaceClass,
                  regex::kByteWhiteSpaceClass),
      regex::byte_options()};
  return kPattern;
}

void redact_json_secrets(json::Json& value) {
  if (value.is_array()) {
    for (json::Json& element : value) {
      redact_json_secrets(element);
    }
  } else if (value.is_object()) {
    // A name can itself carry an assignment; it is cleaned like any other text.
    redact_member_names(value);
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (is_secret_key(it.key())) {
        it.value() = kRedactedMarker;
      } else {
        redact_json_secrets(it.value());
      }
    }
  } else if (value.is_string()) {
    // Error texts often quote a request or an answer inside a JSON string.
    value = redact_secret_text(value.get_ref<const std::string&>());
  }
}

std::string redact_secret_text(std::string_view text) {
  const std::string rewrite = quoted_marker_rewrite();
  const std::string assignments_redacted =
      regex::replace_all_bytes(text, secret_assignment_regex(), rewrite);
  return regex::replace_all_bytes(assignments_redacted, bearer_token_regex(), rewrite);
}

std::string sanitize_cli_output(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  if (auto parsed = json::parse_json(text)) {
    redact_json_secrets(*parsed);
    return json::write_compact(*parsed);
  }
  return redact_secret_text(text);
}

} // namespace quillmark::cli
