// The orgs for which the Salesforce CLI holds an authorization.
#include "cli/catalogs/org_catalog.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/catalogs/catalog_reading.h"
#include "cli/cli_envelope.h"
#include "cli/prerequisite.h"
#include "domain/api_version.h"
#include "domain/name_order.h"

namespace quillmark::cli::catalogs {
namespace {

using domain::AuthorizedOrg;
using domain::OrgListingGroup;
using json::Json;

// Ties one member of the result object to the group its orgs are listed under.
struct GroupArray {
  std::string_view member;
  OrgListingGroup group;
};

// Read in this order; the order decides which listing of a duplicated alias is kept.
constexpr GroupArray kGroupArrays[] = {
    {"nonScratchOrgs", OrgListingGroup::NonScratch},
    {"scratchOrgs", OrgListingGroup::Scratch},
    {"sandboxes", OrgListingGroup::Sandbox},
    {"devHubs", OrgListingGroup::DevHub},
    {"other", OrgListingGroup::Other},
};

// Every failure of the org listing carries the org catalog label and hint.
std::unexpected<CliCommandError> invalid(std::string_view detail) {
  return std::unexpected(invalid_cli_response(kOrgCatalogLabel, kOrgCatalogHint, detail));
}

// Scratch and sandbox are the specific groups that may replace the group of an alias already kept.
bool is_non_production(OrgListingGroup group) {
  return group == OrgListingGroup::Scratch || group == OrgListingGroup::Sandbox;
}

// Two listings of one alias agree when username, org id, instance URL and connected status match
// exactly. The API version and the group are not compared.
bool same_identity(const AuthorizedOrg& a, const AuthorizedOrg& b) {
  return a.username == b.username && a.org_id == b.org_id && a.instance_url == b.instance_url &&
         a.connected_status == b.connected_status;
}

// None when the entry has no alias: such orgs cannot be chosen by name, so they are skipped
// without looking at their other members.
std::expected<std::optional<AuthorizedOrg>, CliCommandError>
read_org(const Json& entry, const std::string& path, OrgListingGroup group) {
  // An entry that is not an object fails even before its alias is looked at.
  if (!entry.is_object()) {
    return invalid(entry_detail(path, "entry is not an object"));
  }
  const Json* alias = json::find_member(entry, "alias");
  // A missing, null, empty or whitespace-only alias skips the entry. An alias of any other JSON
  // kind, such as a number, fails below instead.
  if (alias == nullptr || alias->is_null() ||
      (alias->is_string() && is_blank(alias->get_ref<const std::string&>()))) {
    return std::nullopt;
  }
  if (!alias->is_string()) {
    return invalid(entry_detail(member_path(path, "alias"), "value must be text or null"));
  }
  AuthorizedOrg org;
  org.alias = alias->get<std::string>();
  // Username and orgId must both be non-blank text; either failing fails the whole listing.
  auto username = read_non_blank_text(entry, path, "username");
  if (!username) {
    return invalid(username.error());
  }
  org.username = std::move(*username);
  auto org_id = read_non_blank_text(entry, path, "orgId");
  if (!org_id) {
    return invalid(org_id.error());
  }
  org.org_id = std::move(*org_id);
  // Pairs each optional member with the `AuthorizedOrg` field it fills, so one loop reads all
  // three and fails on the first non-text value.
  struct OptionalMember {
    std::string_view member;
    std::optional<std::string> AuthorizedOrg::*field;
  };
  static constexpr OptionalMember kOptionalMembers[] = {
      {"instanceUrl", &AuthorizedOrg::instance_url},
      {"connectedStatus", &AuthorizedOrg::connected_status},
      {"instanceApiVersion", &AuthorizedOrg::instance_api_version},
  };
  for (const OptionalMember& optional : kOptionalMembers) {
    auto value = read_optional_text(entry, path, optional.member);
    if (!value) {
      return invalid(value.error());
    }
    // Blank means "not known" as much as missing does.
    if (is_non_blank(*value)) {
      // Blank text leaves the field as it was rather than storing white space.
      org.*optional.field = std::move(*value);
    }
  }
  // A version the server could not use in a REST path is as good as none.
  if (org.instance_api_version &&
      !RE2::FullMatch(*org.instance_api_version, domain::api_version_pattern())) {
    // The version is read first and only then checked against the pattern, so a malformed version
    // is dropped instead of failing the listing.
    org.instance_api_version.reset();
  }
  org.listing_group = group;
  return org;
}

} // namespace

std::expected<std::vector<AuthorizedOrg>, CliCommandError>
list_authorized_orgs(const CatalogContext& context,
                     const std::optional<CatalogContext>& version_check,
                     const concurrency::CancellationProbe& probe) {
  // The version check runs before the listing. If it fails, its error is returned and "org list"
  // never runs.
  if (version_check) {
    if (auto checked = check_sf_cli_version(*version_check, probe); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  auto response = run_catalog_command(context, {"org", "list", "--skip-connection-status"},
                                      kOrgCatalogLabel, kOrgCatalogHint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  const Json* result = json::find_member(response->envelope(), "result");
  // The result must be an object holding the group arrays; an array or null here fails.
  if (result == nullptr || !result->is_object()) {
    return invalid("result is missing or is not an object containing an org array");
  }
  struct PresentGroup {
    const GroupArray* array;
    const Json* entries;
  };
  // Present groups are gathered in `kGroupArrays` order, and that order decides which listing of
  // an alias is seen first.
  std::vector<PresentGroup> present;
  for (const GroupArray& array : kGroupArrays) {
    if (const Json* entries = json::find_member(*result, array.member)) {
      present.push_back({&array, entries});
    }
  }
  // At least one group must be present, and every present group must be an array, so a group given
  // as null fails the listing.
  if (present.empty() || std::ranges::any_of(present, [](const PresentGroup& group) {
        return !group.entries->is_array();
      })) {
    return invalid("result does not contain the expected org array structure");
  }

  std::vector<AuthorizedOrg> orgs;
  for (const PresentGroup& group : present) {
    for (std::size_t index = 0; index < group.entries->size(); ++index) {
      const std::string path = entry_path(group.array->member, index);
      auto org = read_org((*group.entries)[index], path, group.array->group);
      if (!org) {
        return std::unexpected(std::move(org.error()));
      }
      if (!*org) {
        continue;
      }
      // Aliases are compared exactly, so "Dev" and "dev" are kept as two orgs.
      const auto kept = std::ranges::find(orgs, (*org)->alias, &AuthorizedOrg::alias);
      if (kept == orgs.end()) {
        orgs.push_back(std::move(**org));
        continue;
      }
      // Suppose alias "qa" appears under nonScratchOrgs and then under sandboxes with the same
      // identity. One org is kept, and its group becomes Sandbox. If its orgId differed, the whole
      // listing would fail.
      if (!same_identity(*kept, **org)) {
        return invalid(
            entry_detail("result", "duplicate alias resolves to conflicting org identities"));
      }
      // The CLI lists a sandbox among the non-scratch orgs too; the more specific group wins.
      if (is_non_production((*org)->listing_group)) {
        // A later DevHub or Other listing never replaces the group kept first.
        kept->listing_group = (*org)->listing_group;
      }
    }
  }
  // The order comes from `lowercased_then_exact_less`; the stable sort keeps listing order among
  // aliases that compare equal.
  std::ranges::stable_sort(orgs, [](const AuthorizedOrg& a, const AuthorizedOrg& b) {
    return domain::lowercased_then_exact_less(a.alias, b.alias);
  });
  return orgs;
}

} // namespace quillmark::cli::catalogs
