// One org of the Salesforce CLI's org list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmark::domain {

// The array of the CLI's org list an entry came from, in the order the arrays are read.
// Scratch orgs and sandboxes are the groups known to be non-production.
enum class OrgListingGroup : std::uint8_t {
  NonScratch = 0,
  Scratch = 1,
  Sandbox = 2,
  DevHub = 3,
  Other = 4,
};

// Texts are kept exactly as the CLI wrote them; optional ones are absent when the CLI gave
// nothing usable.
struct AuthorizedOrg {
  std::string alias;
  std::string username;
  std::string org_id;
  std::optional<std::string> instance_url;
  std::optional<std::string> connected_status;
  std::optional<std::string> instance_api_version;
  OrgListingGroup listing_group = OrgListingGroup::NonScratch;

  friend bool operator==(const AuthorizedOrg&, const AuthorizedOrg&) = default;
};

} // namespace quillmark::domain
