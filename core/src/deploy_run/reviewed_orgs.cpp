// An alias is the user's own name for a login and can be pointed at another org between the
// comparison and the deployment; the org id and username the comparison resolved cannot.
#include "deploy_run/reviewed_orgs.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::deploy_run {
namespace {

// Trims white space on both sides and compares ignoring ASCII case, so " abc " and "ABC" count as
// the same identity.
bool same_identity(std::string_view listed, std::string_view reviewed) {
  return text::equals_ignore_ascii_case(text::trim_white_space(listed),
                                        text::trim_white_space(reviewed));
}

} // namespace

std::expected<void, app_ports::WorkflowError>
confirm_alias_resolves(std::string_view side_label, std::string_view alias,
                       std::string_view reviewed_username, std::string_view reviewed_org_id,
                       const std::vector<domain::AuthorizedOrg>& orgs) {
  // Counts every listed org carrying the alias. The alias itself is compared exactly, without
  // trimming or case folding, unlike the org id and username.
  const domain::AuthorizedOrg* match = nullptr;
  std::size_t matches = 0;
  for (const domain::AuthorizedOrg& org : orgs) {
    if (org.alias == alias) {
      match = &org;
      ++matches;
    }
  }
  // match is dereferenced only when matches is 1, so it is never null there. Zero matches, two or
  // more matches, or a mismatched org id or username all fall through to the same validation
  // error.
  if (matches == 1 && same_identity(match->org_id, reviewed_org_id) &&
      same_identity(match->username, reviewed_username)) {
    return {};
  }
  return std::unexpected(app_ports::new_workflow_error(
      app_ports::WorkflowErrorKind::Validation,
      fmt::format("{} Salesforce alias no longer resolves to the reviewed org. Run Compare "
                  "Fields again.",
                  side_label)));
}

std::expected<void, app_ports::WorkflowError>
confirm_reviewed_orgs(const decltype(app_ports::AppPorts::org_lister)& org_lister,
                      const comparison::ComparisonSession& session,
                      const concurrency::CancellationProbe& probe) {
  // Checked before listing, so a run that is already cancelled never queries the org list.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  const comparison::ComparisonContents& contents = session.contents();
  const auto* source = std::get_if<domain::AuthorizedOrg>(&contents.source_side);
  const auto* target = std::get_if<domain::AuthorizedOrg>(&contents.target_side);
  // The org list is fetched once and shared by both sides. When neither side is an org, no listing
  // happens and only the two cancellation checks run.
  if (source != nullptr || target != nullptr) {
    auto orgs = org_lister(probe);
    // A listing failure is passed through unchanged.
    if (!orgs) {
      return std::unexpected(std::move(orgs.error()));
    }
    // Source is confirmed before target, so when both fail only the source error is returned.
    if (source != nullptr) {
      auto confirmed = confirm_alias_resolves("Source", source->alias, contents.source_username,
                                              contents.source_org_id, *orgs);
      if (!confirmed) {
        return confirmed;
      }
    }
    if (target != nullptr) {
      auto confirmed = confirm_alias_resolves("Target", target->alias, contents.target_username,
                                              contents.target_org_id, *orgs);
      if (!confirmed) {
        return confirmed;
      }
    }
  }
  // A cancellation that arrives during the listing is reported instead of success.
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  return {};
}

} // namespace quillmark::deploy_run
