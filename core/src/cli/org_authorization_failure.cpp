// The texts shown when an org's stored CLI authorization is missing or can no longer be used.
#include "cli/org_authorization_failure.h"

#include <stdexcept>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

// Counted in Unicode scalar values, not bytes, so a multi-byte alias is never cut inside a
// character.
constexpr std::size_t kMaxAliasCharacters = 64;

struct FailureTexts {
  OrgAuthorizationFailure kind;
  std::string_view without_alias;
  std::string_view with_alias;
};

// Each kind has one row, and each with_alias text holds exactly one "{alias}" placeholder for
// org_authorization_failure_message to replace.
constexpr FailureTexts kTexts[] = {
    {OrgAuthorizationFailure::NoLocalAuthorization,
     "No local authorization was found for the Salesforce org used by this operation. Use the + "
     "button next to the Source or Target dropdown to sign in again, then retry.",
     "No local authorization was found for the org '{alias}'. Use the + button next to the "
     "Source or Target dropdown to sign in again, then retry."},
    {OrgAuthorizationFailure::SessionRefreshFailed,
     "The Salesforce session for an org used by this operation could not be refreshed: its "
     "stored authorization may no longer be valid. Use the + button next to the Source or "
     "Target dropdown to sign in again, then retry.",
     "The Salesforce session for the org '{alias}' could not be refreshed: its stored "
     "authorization may no longer be valid. Use the + button next to the Source or Target "
     "dropdown to sign in again, then retry."},
};

// Linear search of the small table; the throw is reached only for an enum value that has no row
// here.
const FailureTexts& texts_of(OrgAuthorizationFailure kind) {
  for (const FailureTexts& texts : kTexts) {
    if (texts.kind == kind) {
      return texts;
    }
  }
  throw std::logic_error("every authorization failure kind has texts");
}

} // namespace

// Example: a 70-character alias keeps its first 64 characters plus "…", 65 in all; a 64-character
// alias comes back unchanged.
std::string truncate_alias_for_message(std::string_view alias) {
  if (text::count_scalar_values(alias) <= kMaxAliasCharacters) {
    return std::string{alias};
  }
  std::string out{text::take_scalar_values(alias, kMaxAliasCharacters)};
  out += "\u2026";
  return out;
}

std::string org_authorization_failure_message(OrgAuthorizationFailure kind,
                                              std::optional<std::string_view> alias) {
  const FailureTexts& texts = texts_of(kind);
  // A missing alias and one that is blank after trimming both select the text without a name.
  const std::string_view name = alias ? text::trim_white_space(*alias) : std::string_view{};
  if (name.empty()) {
    return std::string{texts.without_alias};
  }
  std::string out{texts.with_alias};
  constexpr std::string_view kPlaceholder = "{alias}";
  // The search always finds the placeholder because every with_alias text contains it.
  const std::size_t at = out.find(kPlaceholder);
  out.replace(at, kPlaceholder.size(), truncate_alias_for_message(name));
  return out;
}

} // namespace quillmark::cli
