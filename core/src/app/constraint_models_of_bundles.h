// The constraint models that tag the selected product bundles join the selection, so that a
// bundle is compared and deployed together with the rules that govern it.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "app/app_ports.h"
#include "app/selection_map.h"
#include "app/workflow_error.h"
#include "dependency/dependency_warnings.h"

namespace quillmark::app {

using BundleRelationReader =
    Port<std::set<std::string>, std::string_view, const std::set<std::string>&, Probe>;

// Fails only when cancelled. Models that cannot be listed leave the selection as it is with a
// warning naming the source alias; below API version 67.0 nothing is asked.
std::expected<void, WorkflowError>
add_constraint_models_of_bundles(const BundleRelationReader& reader, SelectionMap& selection,
                                 std::string_view source_username, std::string_view source_alias,
                                 std::string_view api_version,
                                 dependency::DependencyWarnings& warnings, Probe probe);

} // namespace quillmark::app
