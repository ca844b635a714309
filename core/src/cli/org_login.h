// A new org alias by browser login: the alias and instance URL rules, the CLI's web login
// command, and its many failure shapes turned into a few plain sentences.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "domain/authorized_org.h"
#include "json/json.h"

namespace quillmark::cli {

// The org the CLI signed in to and stored under the alias.
struct OrgLoginResult {
  // The alias that passed the rules, trimmed.
  std::string alias;
  // As the CLI reported them.
  std::string username;
  std::string org_id;

  friend bool operator==(const OrgLoginResult&, const OrgLoginResult&) = default;
};

// How long the CLI's own OAuth redirect server waits for the user to sign in.
inline constexpr std::chrono::milliseconds kOrgLoginWaitLimit{600'000};

inline constexpr std::string_view kOrgLoginCancelledText =
    "The org login was cancelled. You can close the browser tab it opened.";
inline constexpr std::string_view kOrgLoginTimedOutText =
    "The browser sign-in was not completed within 10 minutes. Retry when you are ready to finish "
    "it in the browser.";

// Checks the alias against `known_orgs` and the URL, then runs `sf org login web`. Every failure
// built here is a `Message`; run failures other than cancellation and time-out pass as `Run`.
// Nothing runs, so no browser opens, when the alias or the URL is refused.
std::expected<OrgLoginResult, CliCommandError>
login_org_web(const CatalogContext& context, std::string_view alias, std::string_view instance_url,
              const std::vector<domain::AuthorizedOrg>& known_orgs,
              const concurrency::CancellationProbe& probe);

// The URL to hand to the CLI (the text trimmed, path and query kept), or why it is refused.
std::expected<std::string, CliCommandError> validate_instance_url(std::string_view text);

// The member `name` of the login answer's result: non-blank text, returned as written.
std::expected<std::string, CliCommandError> login_result_text(const json::Json& result,
                                                              std::string_view name);

} // namespace quillmark::cli
