// The compare road of a comparison with a repository branch on either side: the git sides are
// copied from the repository into the workspace, an org side is retrieved, and the rows are
// built as for two orgs.
#pragma once

#include <string_view>

#include "app/compare_run.h"
#include "app_ports/app_ports.h"

namespace quillmark::app {

inline constexpr std::string_view kNothingToCompareText =
    "Select at least one component to compare.";
inline constexpr std::string_view kRecordTypesNeedTwoOrgsText =
    "Product bundles and constraint models are compared between two orgs only.";
inline constexpr std::string_view kGitSourceDiscoveryText =
    "Dependency discovery is unavailable for a git source.";

// Calls org_lister, object_catalog, object_retriever, local_source_reader, dependency_resolver,
// workspace_preparer, git_file_writer, field_comparer and organization_reader. Nothing of a
// failed run is left on disk.
ComparisonResult compare_git_side(const app_ports::AppPorts& ports, const CompareRequest& request,
                                  app_ports::Probe probe);

} // namespace quillmark::app
