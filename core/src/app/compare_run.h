// The compare run behind `workflow/compare`: checks the request, resolves both orgs, expands the
// selection along dependencies, retrieves both sides into one workspace and hands everything to
// row building. A request with a git side goes whole to the git-side compare.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "app/app_ports.h"
#include "app/comparison_session.h"
#include "app/org_comparison.h"
#include "app/selection_map.h"
#include "app/workflow_error.h"
#include "domain/endpoint.h"

namespace quillmark::app {

inline constexpr std::string_view kGitSideCompareUnavailableText =
    "Comparing with a git repository is not available in this configuration.";

struct CompareRequest {
  const domain::Endpoint& source;
  const domain::Endpoint& target;
  // As the workflow holds it; the run expands a copy.
  const SelectionMap& selection;
  // Layouts compared element by element (layout mode "elements") rather than whole.
  bool layout_elements = false;
  bool allow_best_effort_on_production = false;
  bool retry_unexpected_errors_alone = false;
};

using ComparisonResult = std::expected<std::shared_ptr<ComparisonSession>, WorkflowError>;

// The roads the run hands over to. The run decides nothing about the flags it passes on.
struct CompareRoads {
  // Every request with a git endpoint, unchanged; fails as not available until one is given.
  std::function<ComparisonResult(const CompareRequest&, Probe)> git_side =
      [](const CompareRequest&, Probe) -> ComparisonResult {
    return std::unexpected(
        new_workflow_error(WorkflowErrorKind::Validation, kGitSideCompareUnavailableText));
  };
  // The product-bundle and constraint-model documents written into both projects.
  std::function<std::expected<RevenueCloudDocumentsResult, WorkflowError>(
      const decltype(AppPorts::bundle_document_writer)&, const SelectionMap&, const OrgPair&,
      std::string_view, const metadata::Workspace&, Probe)>
      revenue_cloud_documents = synthesize_revenue_cloud_documents;
  // Row building once both orgs are retrieved.
  std::function<ComparisonResult(const OrgComparisonInputs&, Probe)> org_to_org =
      compare_org_to_org;
};

// Calls org_lister, object_catalog, bundle_relation_reader, object_retriever,
// local_source_reader and dependency_resolver of `ports`, and hands the bundle document writer
// to the documents road. Nothing is
// left on disk by a failure: once the workspace exists, it is removed before the failure is
// returned, and a removal that fails adds its sentence after the failure's own.
ComparisonResult run_comparison(const AppPorts& ports, const CompareRoads& roads,
                                const CompareRequest& request, Probe probe);

} // namespace quillmark::app
