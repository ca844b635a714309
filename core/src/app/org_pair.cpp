// Resolution of the chosen aliases against the CLI's org list.
#include "app/org_pair.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::app {

using text::is_blank;
namespace {

// An org counts as identified only when both its username and its org id are non-blank.
bool has_identity(const domain::AuthorizedOrg& org) {
  return !is_blank(org.username) && !is_blank(org.org_id);
}

} // namespace

std::string alias_unavailable_text(app_ports::ComparisonSide side) {
  return fmt::format("The selected {} Salesforce alias is no longer available.",
                     side == app_ports::ComparisonSide::Source ? "source" : "target");
}

std::expected<domain::AuthorizedOrg, app_ports::WorkflowError> resolve_org_pair(
    const app_ports::Port<std::vector<domain::AuthorizedOrg>, app_ports::Probe>& org_lister,
    std::string_view alias, app_ports::ComparisonSide side, app_ports::Probe probe) {
  // The org list is fetched anew on each call; its failure is returned unchanged.
  auto orgs = org_lister(probe);
  if (!orgs) {
    return std::unexpected(std::move(orgs.error()));
  }
  const auto named = [alias](const domain::AuthorizedOrg& org) { return org.alias == alias; };
  const auto match = std::find_if(orgs->begin(), orgs->end(), named);
  // An alias that names two orgs cannot say which one the user meant.
  if (match == orgs->end() || std::find_if(std::next(match), orgs->end(), named) != orgs->end()) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         alias_unavailable_text(side)));
  }
  // A single match without an identity fails with a different text from the alias checks.
  if (!has_identity(*match)) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         kOrgIdentitiesUnresolvedText));
  }
  return std::move(*match);
}

bool same_org_id(std::string_view a, std::string_view b) {
  const std::string_view left = text::trim_white_space(a);
  const std::string_view right = text::trim_white_space(b);
  // The length test comes after trimming, so a 15-character id never equals an 18-character one
  // even when one is a prefix of the other.
  return left.size() == right.size() && text::equals_ignore_ascii_case(left, right);
}

std::optional<app_ports::WorkflowError> check_different_orgs(const OrgPair& orgs) {
  // When either side lacks an identity no error is raised, so two unidentified orgs pass this
  // check.
  if (has_identity(orgs.source) && has_identity(orgs.target) &&
      same_org_id(orgs.source.org_id, orgs.target.org_id)) {
    return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, kSameOrgText);
  }
  return std::nullopt;
}

} // namespace quillmark::app
