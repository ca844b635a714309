// The texts shown when an org's stored CLI authorization is missing or can no longer be used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::cli {

enum class OrgAuthorizationFailure {
  NoLocalAuthorization,
  SessionRefreshFailed,
};

// Names the org when an alias is given and not blank (trimmed, then shortened).
std::string org_authorization_failure_message(OrgAuthorizationFailure kind,
                                              std::optional<std::string_view> alias);

// Aliases longer than 64 characters keep their first 64 and end with "…".
std::string truncate_alias_for_message(std::string_view alias);

} // namespace quillmark::cli
