// The metadata name of the profile assigned to the user under whom the Salesforce CLI is signed
// in for an alias, as the org's Profile listing names it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::retrieval {

inline constexpr std::string_view kProfileListingLabel = "profile listing command";
inline constexpr std::string_view kProfileListingHint =
    "Check that the org is reachable and retry.";

// One entry of the org's metadata listing.
struct MetadataListEntry {
  // Never blank; kept untrimmed.
  std::string full_name;
  // Absent when the entry has no id text or a blank one.
  std::optional<std::string> id;

  friend bool operator==(const MetadataListEntry&, const MetadataListEntry&) = default;
};

// Nothing is a normal answer: the alias is not in the CLI's org list, its user has no profile,
// or the listing does not show that profile under a usable name. The org list and the user
// query run with a 120-second limit, the listing with the context's.
std::expected<std::optional<std::string>, cli::CliCommandError>
list_org_profiles(const cli::CatalogContext& context, std::string_view alias,
                  const concurrency::CancellationProbe& probe);

// "org", "list", "metadata", "--metadata-type", "Profile", "--target-org", alias.
std::vector<std::string> profile_listing_arguments(std::string_view alias);

// The usable entries of a successful listing's "result" array, in its order.
std::expected<std::vector<MetadataListEntry>, cli::CliCommandError>
read_metadata_list_entries(const json::Json& document);

// None for an element without a full name text that is not blank.
std::optional<MetadataListEntry> parse_metadata_list_entry(const json::Json& element);

// The full name of the first entry whose id starts with the same 15 characters as the profile
// id (the 15- and 18-character forms of one id match); none when that name holds a '%'.
std::optional<std::string> find_profile_name_by_id(const std::vector<MetadataListEntry>& entries,
                                                   std::string_view profile_id);

} // namespace quillmark::retrieval
