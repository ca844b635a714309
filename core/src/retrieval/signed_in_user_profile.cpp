// The signed-in user's profile: org list, user query, Profile listing.
#include "retrieval/signed_in_user_profile.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "cli/catalogs/org_catalog.h"
#include "cli/cli_envelope.h"
#include "cli/record_queries.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::retrieval {
namespace {

// This limit applies to the org list and the user query whatever the caller's context says. The
// profile listing keeps the caller's timeout.
constexpr std::chrono::seconds kLookupTimeout{120};
// The case-sensitive form of a record id; the 18-character form only adds a checksum.
constexpr std::size_t kRecordIdCharacters = 15;

// Returns none when the member is absent or yields no string, and also when its text is only white
// space. Otherwise the text is returned as it stands, untrimmed.
std::optional<std::string_view> non_blank_text(const json::Json& element, std::string_view member) {
  const auto text = json::string_member(element, member);
  if (!text || text::is_blank(*text)) {
    return std::nullopt;
  }
  return text;
}

} // namespace

std::vector<std::string> profile_listing_arguments(std::string_view alias) {
  return {"org",     "list",         "metadata",        "--metadata-type",
          "Profile", "--target-org", std::string(alias)};
}

std::optional<MetadataListEntry> parse_metadata_list_entry(const json::Json& element) {
  // An element without a usable full name is dropped entirely. A missing or blank id only leaves
  // `id` empty, and such an entry can never match in `find_profile_name_by_id`.
  const auto full_name = non_blank_text(element, "fullName");
  if (!full_name) {
    return std::nullopt;
  }
  MetadataListEntry entry{std::string(*full_name), std::nullopt};
  if (const auto id = non_blank_text(element, "id")) {
    entry.id = std::string(*id);
  }
  return entry;
}

std::expected<std::vector<MetadataListEntry>, cli::CliCommandError>
read_metadata_list_entries(const json::Json& document) {
  const json::Json* result = json::find_member(document, "result");
  // A missing or non-array `result` fails the whole listing. Individual unusable elements below
  // are skipped without an error.
  if (result == nullptr || !result->is_array()) {
    return std::unexpected(
        cli::invalid_cli_response(kProfileListingLabel, kProfileListingHint,
                                  "result is missing or is not an array of metadata entries"));
  }
  std::vector<MetadataListEntry> entries;
  for (const json::Json& element : *result) {
    if (auto entry = parse_metadata_list_entry(element)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::optional<std::string> find_profile_name_by_id(const std::vector<MetadataListEntry>& entries,
                                                   std::string_view profile_id) {
  // Both ids are cut to at most 15 scalar values before comparing. An 18-character id and its
  // 15-character form therefore compare equal, and shorter ids are compared whole.
  const std::string_view wanted = text::take_scalar_values(profile_id, kRecordIdCharacters);
  for (const MetadataListEntry& entry : entries) {
    if (!entry.id || text::take_scalar_values(*entry.id, kRecordIdCharacters) != wanted) {
      continue;
    }
    // An encoded name is not the name a deploy takes; no later entry stands in for it.
    if (entry.full_name.find('%') != std::string::npos) {
      return std::nullopt;
    }
    return entry.full_name;
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, cli::CliCommandError>
list_org_profiles(const cli::CatalogContext& context, std::string_view alias,
                  const concurrency::CancellationProbe& probe) {
  // Same gateway as the caller, but with the fixed 120-second limit for the two lookups.
  const cli::CatalogContext lookup{context.gateway, kLookupTimeout};
  auto orgs = cli::catalogs::list_authorized_orgs(lookup, std::nullopt, probe);
  if (!orgs) {
    return std::unexpected(std::move(orgs.error()));
  }
  // The alias must equal an authorized org's alias exactly; the first match is used.
  const auto org = std::ranges::find(*orgs, alias, &domain::AuthorizedOrg::alias);
  if (org == orgs->end()) {
    return std::nullopt;
  }
  auto profile_id = cli::query_user_profile_id(lookup, alias, org->username, probe);
  if (!profile_id) {
    return std::unexpected(std::move(profile_id.error()));
  }
  // The query succeeded but found no profile id, which is a normal empty answer and not an error.
  if (!*profile_id) {
    return std::nullopt;
  }
  // The listing runs only after both lookups have succeeded, and it uses the caller's own context
  // and timeout.
  auto listing = cli::run_catalog_command(context, profile_listing_arguments(alias),
                                          kProfileListingLabel, kProfileListingHint, probe);
  if (!listing) {
    return std::unexpected(std::move(listing.error()));
  }
  auto entries = read_metadata_list_entries(listing->envelope());
  if (!entries) {
    return std::unexpected(std::move(entries.error()));
  }
  // The first dereference unwraps the expected, the second the optional id.
  return find_profile_name_by_id(*entries, **profile_id);
}

} // namespace quillmark::retrieval
