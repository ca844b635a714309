// The last step of both compare roads: the class of the target org, the identities kept of
// each side, and the session built from the kept rows with its cascade selections and its
// note on constraint models that will not be checked automatically.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "comparison/comparison_session.h"
#include "domain/authorized_org.h"
#include "domain/comparison_row.h"
#include "retrieval/workspace.h"

namespace quillmark::app {

inline constexpr std::string_view kNotAutoCheckedNote =
    "; not auto-checked: no active version in the source";

// Product-bundle row key → the keys of the constraint-model rows that tag the bundle.
using BundleModelLinks =
    std::map<metadata_types::ComponentKey, std::set<metadata_types::ComponentKey>>;

// No target identity (a git target) is unconfirmed; scratch orgs and sandboxes are
// non-production without asking; otherwise the Organization record decides, and a failed
// query (cancellation included) leaves the class unconfirmed.
comparison::TargetOrgClass
developer_edition_check(const app_ports::Port<cli::catalogs::OrganizationKind, std::string_view,
                                              app_ports::Probe>& reader,
                        const std::optional<domain::AuthorizedOrg>& target, app_ports::Probe probe);

// What the session keeps of an org side: the alias as the request named it, the resolved
// username, org id and instance URL, nothing else.
domain::AuthorizedOrg endpoint_identity_snapshot(std::string_view alias,
                                                 const domain::AuthorizedOrg& resolved);

BundleModelLinks bundle_model_links(const std::vector<domain::ComparisonRow>& rows);

// Copies the username and org id of each org side into `contents` (empty for a git side),
// takes a reference to the workspace with the clean-up that releases it, and assembles.
std::shared_ptr<comparison::ComparisonSession>
new_comparison_session(comparison::ComparisonContents contents,
                       std::shared_ptr<retrieval::Workspace> workspace);

// Fills the session number, the cascade selections and the auto-check notes of `contents`.
std::shared_ptr<comparison::ComparisonSession>
assemble_comparison_session(comparison::ComparisonContents contents,
                            comparison::WorkspaceRelease release);

} // namespace quillmark::app
