// The check that the source and target aliases still name the orgs the comparison reviewed, so
// that a re-pointed alias never receives a deployment meant for another org.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "domain/authorized_org.h"

namespace quillmark::deploy_run {

// Exactly one listed org must carry the alias, with the reviewed org id and username (both
// trimmed, ASCII case ignored). `side_label` is "Source" or "Target".
std::expected<void, app_ports::WorkflowError>
confirm_alias_resolves(std::string_view side_label, std::string_view alias,
                       std::string_view reviewed_username, std::string_view reviewed_org_id,
                       const std::vector<domain::AuthorizedOrg>& orgs);

// Lists the orgs only when a side is an org; asks the probe before and after.
std::expected<void, app_ports::WorkflowError>
confirm_reviewed_orgs(const decltype(app_ports::AppPorts::org_lister)& org_lister,
                      const comparison::ComparisonSession& session,
                      const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
