// A new org alias by browser login through `sf org login web`.
#include "cli/org_login.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "cli/cli_envelope.h"
#include "cli/gateway.h"
#include "text/case_mapping.h"
#include "text/control_characters.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

constexpr std::string_view kLoginLabel = "org login command";
constexpr std::string_view kLoginHint = "Retry the login from the selection screen.";
// Counted in scalar values, so a 255-character alias may take more than 255 bytes.
constexpr std::size_t kMaxAliasScalarValues = 255;

constexpr std::string_view kSecureScheme = "https://";
constexpr std::string_view kMyDomainSuffix = ".my.salesforce.com";
// Searched for anywhere in the host after ASCII lower-casing.
constexpr std::string_view kLightningSuffix = ".lightning.force.com";

constexpr std::string_view kHeadlessText =
    "A browser login is not available in this environment. Authenticate the org in a terminal "
    "instead.";
constexpr std::string_view kPortInUseText = "Another Salesforce login is already running on the "
                                            "local OAuth port. Wait for it to finish, then retry.";

// What the CLI's failure texts say, mapped to what the user can do about it; the first row
// whose marker appears wins.
struct FailureMarker {
  std::string_view marker;
  std::string_view message;
};
// Markers are matched as case-sensitive substrings of the failure text; an envelope error that
// matches none passes through unchanged.
constexpr std::array<FailureMarker, 7> kFailureMarkers{{
    {"headlessWebAuth", kHeadlessText},
    {"DEVICE_WARNING", kHeadlessText},
    {"headless environment", kHeadlessText},
    {"portInUse", kPortInUseText},
    {"OAuth redirect server", kPortInUseText},
    {"authTimeout", kOrgLoginTimedOutText},
    {"AUTH_TIMEOUT", kOrgLoginTimedOutText},
}};

// Shorthand for a plain user-facing message error built from fixed text.
CliCommandError message(std::string_view text) {
  return CliCommandError::message(std::string(text));
}

// Walks the text one decoded scalar value at a time and stops at the first that matches.
bool any_scalar(std::string_view text, bool (*predicate)(char32_t)) {
  while (!text.empty()) {
    const text::DecodedScalar scalar = text::decode_scalar(text);
    if (predicate(scalar.value)) {
      return true;
    }
    text.remove_prefix(scalar.length);
  }
  return false;
}

// Control characters, and the invisible format characters (zero-width spaces, direction
// overrides) that make one alias or host look like another.
bool is_control_or_format_character(char32_t scalar) {
  // Format characters are found through ICU's general category, so any scalar in category Cf is
  // refused, not only a fixed list.
  return text::is_control_character(scalar) ||
         u_charType(static_cast<UChar32>(scalar)) == U_FORMAT_CHAR;
}

bool is_white_space_or_invisible(char32_t scalar) {
  return text::is_white_space(scalar) || is_control_or_format_character(scalar);
}

// One label of at most 63 ASCII letters, digits or hyphens, not starting or ending with "-"; any
// non-ASCII byte makes it fail.
bool is_host_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  return std::ranges::all_of(label, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool is_port(std::string_view port) {
  if (port.empty() || port.size() > 5 ||
      !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // At most five digits, so stoi cannot overflow; "0" and "65536" are refused, and "0443" is
  // accepted as 443.
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// A host name of dot-separated labels (letters, digits and inner "-"), or an IPv6 address in
// brackets, then an optional port from 1 to 65535. The CLI opens whatever it is given in the
// browser, so anything else is refused here rather than sent.
bool is_host_and_port(std::string_view authority) {
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    // close == 1 is the empty "[]"; the bracketed text is only checked to hold hex digits, ':' and
    // '.', not parsed as an address.
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) {
      return false;
    }
    const std::string_view address = authority.substr(1, close - 1);
    if (!std::ranges::all_of(address, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                 c == ':' || c == '.';
        })) {
      return false;
    }
    const std::string_view after = authority.substr(close + 1);
    // After "]" only nothing or ":port" may follow; "[::1]:" gives an empty port, which is_port
    // refuses.
    if (!after.empty() && !after.starts_with(':')) {
      return false;
    }
    if (!after.empty()) {
      port = after.substr(1);
    }
    // A bracketed address has no labels, so the label loop below is skipped.
    host = {};
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (port && !is_port(*port)) {
    return false;
  }
  // Checks each dot-separated label: a leading dot gives an empty first label and a trailing dot
  // leaves an empty rest, so both fail; "a.b" passes and "a..b" fails at its empty middle label.
  while (!host.empty()) {
    const std::size_t dot = host.find('.');
    if (!is_host_label(host.substr(0, dot))) {
      return false;
    }
    host.remove_prefix(dot == std::string_view::npos ? host.size() : dot + 1);
    if (dot != std::string_view::npos && host.empty()) {
      return false;
    }
  }
  return true;
}

std::expected<void, CliCommandError>
check_alias(std::string_view alias, const std::vector<domain::AuthorizedOrg>& known_orgs) {
  // The checks run in a fixed order, and the first one that fails decides the message.
  if (alias.empty()) {
    return std::unexpected(message("Enter a name for the new org alias."));
  }
  if (any_scalar(alias, text::is_white_space)) {
    return std::unexpected(message("An org alias must not contain spaces or tabs."));
  }
  if (any_scalar(alias, is_control_or_format_character)) {
    return std::unexpected(message("An org alias must not contain control characters."));
  }
  if (text::count_scalar_values(alias) > kMaxAliasScalarValues) {
    return std::unexpected(message("An org alias must be 255 characters or shorter."));
  }
  // The alias goes onto command lines after --alias and later --target-org, where a leading
  // dash reads as a flag to some commands and as a value to others.
  if (alias.starts_with('-')) {
    return std::unexpected(message("An org alias must not begin with \"-\"."));
  }
  // Duplicates are found by full Unicode lower-casing of both sides, so "Dev" collides with an
  // existing "dev".
  const std::string folded = text::to_lower_full(alias);
  for (const domain::AuthorizedOrg& org : known_orgs) {
    if (text::to_lower_full(org.alias) == folded) {
      return std::unexpected(CliCommandError::message(
          fmt::format("Alias \"{}\" already exists. Choose another name, or reload orgs.", alias)));
    }
  }
  return {};
}

// Only the NoJson and MalformedJson variants carry a time-out flag; any other run error counts as
// not timed out.
bool run_timed_out(const process::CliRunError& error) {
  if (const auto* no_json = std::get_if<process::CliRunError::NoJson>(&error.value)) {
    return no_json->timed_out;
  }
  if (const auto* malformed = std::get_if<process::CliRunError::MalformedJson>(&error.value)) {
    return malformed->timed_out;
  }
  return false;
}

// A matching row replaces the CLI's failure with the table's advice text, dropping the original
// detail.
CliCommandError map_envelope_failure(CliCommandError failure) {
  const std::string text = cli_command_error_text(failure);
  for (const FailureMarker& row : kFailureMarkers) {
    if (text.find(row.marker) != std::string::npos) {
      return message(row.message);
    }
  }
  return failure;
}

} // namespace

std::expected<std::string, CliCommandError> validate_instance_url(std::string_view text) {
  // Leading and trailing white space is dropped first; the trimmed URL, path and query included,
  // is what a valid call returns.
  const std::string_view url = text::trim_white_space(text);
  if (!url.starts_with(kSecureScheme)) {
    return std::unexpected(message("The instance URL must start with https://."));
  }
  const std::string_view rest = url.substr(kSecureScheme.size());
  // Any "@" after the scheme is refused, even one in the path or query.
  if (rest.find('@') != std::string_view::npos) {
    return std::unexpected(CliCommandError::message(
        fmt::format("The instance URL must not carry a user name or a password. Enter the host "
                    "alone, for example {}yourcompany{}.",
                    kSecureScheme, kMyDomainSuffix)));
  }
  const std::string_view host = text::trim_white_space(rest.substr(0, rest.find_first_of("/?#")));
  if (host.empty()) {
    return std::unexpected(message("The instance URL must contain a host name."));
  }
  // Checked on the whole URL, so white space or an invisible character in the path is refused too.
  if (any_scalar(url, is_white_space_or_invisible)) {
    return std::unexpected(
        message("The instance URL must not contain spaces or control characters."));
  }
  // A Lightning host is refused before the shape check so the user gets the more specific advice.
  if (text::to_lower_ascii(host).find(kLightningSuffix) != std::string::npos) {
    return std::unexpected(CliCommandError::message(fmt::format(
        "Enter the My Domain URL of the org (\u2026{}), not its Lightning URL.", kMyDomainSuffix)));
  }
  // A malformed host gets the same text as an empty one.
  if (!is_host_and_port(host)) {
    return std::unexpected(message("The instance URL must contain a host name."));
  }
  return std::string(url);
}

std::expected<std::string, CliCommandError> login_result_text(const json::Json& result,
                                                              std::string_view name) {
  // A missing member or blank text gives an invalid-response error that names the member, for
  // example "result.username".
  const std::optional<std::string_view> value = json::string_member(result, name);
  if (!value || text::is_blank(*value)) {
    return std::unexpected(invalid_cli_response(
        kLoginLabel, kLoginHint, fmt::format("result.{} must be non-blank text", name)));
  }
  return std::string(*value);
}

std::expected<OrgLoginResult, CliCommandError>
login_org_web(const CatalogContext& context, std::string_view alias, std::string_view instance_url,
              const std::vector<domain::AuthorizedOrg>& known_orgs,
              const concurrency::CancellationProbe& probe) {
  // The alias is trimmed once, and that trimmed form is checked, passed to the CLI and returned in
  // the result.
  const std::string_view trimmed = text::trim_white_space(alias);
  if (auto refused = check_alias(trimmed, known_orgs); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  auto url = validate_instance_url(instance_url);
  if (!url) {
    return std::unexpected(std::move(url.error()));
  }
  // Because this environment is not empty, the gateway neither answers this run from its response
  // cache nor stores it, so each login really runs the CLI.
  const process::EnvironmentVariables environment{
      {"SF_WEB_OAUTH_SERVER_TIMEOUT", std::to_string(kOrgLoginWaitLimit.count())},
      {"SF_TEMP_SHOW_SECRETS", "false"},
  };
  // The validated, trimmed URL is what goes to --instance-url, not the raw input.
  auto response =
      context.gateway->run_json_command({"org", "login", "web", "--alias", std::string(trimmed),
                                         "--instance-url", *url, "--no-prompt"},
                                        std::nullopt, context.timeout, probe, environment);
  if (!response) {
    // A cancelled run and a run stopped at its time-out become fixed user texts; other run errors
    // are passed on wrapped.
    if (response.error().is_cancelled()) {
      return std::unexpected(message(kOrgLoginCancelledText));
    }
    if (run_timed_out(response.error())) {
      return std::unexpected(message(kOrgLoginTimedOutText));
    }
    return std::unexpected(CliCommandError::run(std::move(response.error())));
  }
  // A time-out reported alongside JSON wins over whatever the envelope says.
  if (response->timed_out) {
    return std::unexpected(message(kOrgLoginTimedOutText));
  }
  // Failures the CLI itself reports are translated through the marker table.
  auto envelope = interpret_cli_envelope(*response, kLoginLabel, kLoginHint);
  if (!envelope) {
    return std::unexpected(map_envelope_failure(std::move(envelope.error())));
  }
  // Both username and orgId must be present and non-blank; the first one missing ends the login
  // with an error.
  const json::Json* result = json::find_member(envelope->get(), "result");
  if (result == nullptr || !result->is_object()) {
    return std::unexpected(
        invalid_cli_response(kLoginLabel, kLoginHint, "result is missing or is not an object"));
  }
  auto username = login_result_text(*result, "username");
  if (!username) {
    return std::unexpected(std::move(username.error()));
  }
  auto org_id = login_result_text(*result, "orgId");
  if (!org_id) {
    return std::unexpected(std::move(org_id.error()));
  }
  // The alias returned is the trimmed one the CLI received.
  return OrgLoginResult{std::string(trimmed), std::move(*username), std::move(*org_id)};
}

} // namespace quillmark::cli
