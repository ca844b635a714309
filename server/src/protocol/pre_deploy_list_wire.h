// The entries of the lists the user acts on before a deployment: the Apex test classes to run
// and the permission sets and profiles that receive transferred access.
#pragma once

#include <optional>
#include <set>

#include "app_ports/deploy_choices.h"
#include "bundle_transfer/target_health_check.h"
#include "json/json.h"
#include "workflow/workflow.h"

namespace quillmark::protocol {

// The containers an imported scenario preselects; absent when no scenario names any.
using ContainerPreselection = std::optional<std::set<workflow::PermissionContainerRef>>;

// "name", "origin", "preselected".
json::Json serialize_test_candidate(const app_ports::TestCandidate& candidate);

// "kind", "apiName", "label", "presence", "selectable", "blockReason" (null when selectable),
// "preselected".
json::Json serialize_fls_container_option(const app_ports::FlsContainerOption& option,
                                          const ContainerPreselection& preselection);

// Without a preselection every selectable container is proposed; with one, only the selectable
// containers it names, by kind and exact API name. A blocked container never is.
bool is_container_preselected(const app_ports::FlsContainerOption& option,
                              const ContainerPreselection& preselection);

// One object per finding, numbered from 0 in list order: "index", "kind", "object", "label",
// "bundles", "problem", "fix", "fixable", "recordIds" (only texts shaped like record Ids).
json::Json
serialize_target_health_findings(const std::vector<bundle_transfer::TargetFinding>& findings);

} // namespace quillmark::protocol
