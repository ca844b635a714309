// The identities of the two compared orgs, resolved from the CLI's org list by the aliases the
// user chose, and the rule that the two must be different orgs.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "domain/authorized_org.h"

namespace quillmark::app {

inline constexpr std::string_view kOrgIdentitiesUnresolvedText =
    "Could not resolve the selected Salesforce org identities.";
inline constexpr std::string_view kSameOrgText =
    "Source and target must be different Salesforce orgs.";

// After resolution every port call addresses an org by its username; messages name it by its
// alias.
struct OrgPair {
  domain::AuthorizedOrg source;
  domain::AuthorizedOrg target;
};

// "The selected source Salesforce alias is no longer available." or the target's sentence.
std::string alias_unavailable_text(app_ports::ComparisonSide side);

// The one org listed under exactly `alias` (bytes, case-sensitive, untrimmed). An alias listed
// twice counts as unavailable; a match without username or org id cannot be resolved. A
// failure of the org list, cancellation included, is returned unchanged.
std::expected<domain::AuthorizedOrg, app_ports::WorkflowError> resolve_org_pair(
    const app_ports::Port<std::vector<domain::AuthorizedOrg>, app_ports::Probe>& org_lister,
    std::string_view alias, app_ports::ComparisonSide side, app_ports::Probe probe);

// Trimmed, of one length and equal ignoring ASCII letter case, so the 15- and 18-character
// forms of an id never match each other but two spellings of one 18-character id do.
bool same_org_id(std::string_view a, std::string_view b);

// Applies only when both orgs carry a non-blank username and org id.
std::optional<app_ports::WorkflowError> check_different_orgs(const OrgPair& orgs);

} // namespace quillmark::app
