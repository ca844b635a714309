// The constraint models that tag the selected product bundles join the selection, so that a
// bundle is compared and deployed together with the rules that govern it.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "domain/dependency_warnings.h"
#include "domain/selection_map.h"

namespace quillmark::app {

using BundleRelationReader = app_ports::Port<std::set<std::string>, std::string_view,
                                             const std::set<std::string>&, app_ports::Probe>;

// Fails only when cancelled. Models that cannot be listed leave the selection as it is with a
// warning naming the source alias; below API version 67.0 nothing is asked.
std::expected<void, app_ports::WorkflowError>
add_constraint_models_of_bundles(const BundleRelationReader& reader,
                                 domain::SelectionMap& selection, std::string_view source_username,
                                 std::string_view source_alias, std::string_view api_version,
                                 domain::DependencyWarnings& warnings, app_ports::Probe probe);

} // namespace quillmark::app
