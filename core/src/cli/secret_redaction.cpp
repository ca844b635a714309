// Redaction of secrets (tokens, client secrets, auth URLs, cookies) in text printed by the
// Salesforce CLI, before it reaches a log line, an error or a message.
#include "cli/secret_redaction.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "regex/pattern.h"

namespace quillmark::cli {
namespace {

constexpr std::array<std::string_view, 6> kSecretKeys{
    "accessToken", "refreshToken", "authorization", "clientSecret", "sfdxAuthUrl", "set-cookie",
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool is_secret_key(std::string_view name) {
  return std::ranges::any_of(
      kSecretKeys, [&](std::string_view key) { return equals_ignoring_ascii_case(name, key); });
}

std::string build_secret_assignment_pattern() {
  std::string keys;
  for (const std::string_view key : kSecretKeys) {
    if (!keys.empty()) {
      keys += '|';
    }
    keys += regex::escape_literal(key);
  }
  // White space between key and separator includes line breaks, so a key at the end of one
  // line takes the value on the next one.
  const std::string space = fmt::format("{}*", regex::kUnicodeWhiteSpaceClass);
  return fmt::format(R"((?i)(["']?(?:{})["']?{}[:=]{})[^\r\n]*)", keys, space, space);
}

const RE2& secret_assignment_regex() {
  static const regex::Pattern pattern{build_secret_assignment_pattern()};
  return pattern;
}

} // namespace

void redact_json_secrets(json::Json& value) {
  if (value.is_array()) {
    for (json::Json& element : value) {
      redact_json_secrets(element);
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (is_secret_key(it.key())) {
        it.value() = kRedactedMarker;
      } else {
        redact_json_secrets(it.value());
      }
    }
  }
}

std::string redact_secret_text(std::string_view text) {
  const std::string rewrite = fmt::format("\\1\"{}\"", kRedactedMarker);
  return regex::replace_all(text, secret_assignment_regex(), rewrite);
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
