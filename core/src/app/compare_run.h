// The compare run behind `workflow/compare`: checks the request, resolves both orgs, expands the
// selection along dependencies, retrieves both sides into one workspace and hands everything to
// row building. A request with a git side goes whole to the git-side compare.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "app/org_comparison.h"
#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "domain/endpoint.h"
#include "domain/selection_map.h"

namespace quillmark::app {

inline constexpr std::string_view kGitSideCompareUnavailableText =
    "Comparing with a git repository is not available in this configuration.";

struct CompareRequest {
  const domain::Endpoint& source;
  const domain::Endpoint& target;
  // As the workflow holds it; the run expands a copy.
  const domain::SelectionMap& selection;
  // Layouts compared element by element (layout mode "elements") rather than whole.
  bool layout_elements = false;
  bool allow_best_effort_on_production = false;
  bool retry_unexpected_errors_alone = false;
};

using ComparisonResult =
    std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>;

// The roads the run hands over to. The run decides nothing about the flags it passes on.
struct CompareRoads {
  // Every request with a git endpoint, unchanged; fails as not available until one is given.
  std::function<ComparisonResult(const CompareRequest&, app_ports::Probe)> git_side =
      [](const CompareRequest&, app_ports::Probe) -> ComparisonResult {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         kGitSideCompareUnavailableText));
  };
  // The product-bundle and constraint-model documents written into both projects.
  std::function<std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError>(
      const decltype(app_ports::AppPorts::bundle_document_writer)&, const domain::SelectionMap&,
      const OrgPair&, std::string_view, const retrieval::Workspace&, app_ports::Probe)>
      revenue_cloud_documents = synthesize_revenue_cloud_documents;
  // Row building once both orgs are retrieved.
  std::function<ComparisonResult(const OrgComparisonInputs&, app_ports::Probe)> org_to_org =
      compare_org_to_org;
};

// Calls org_lister, object_catalog, bundle_relation_reader, object_retriever,
// local_source_reader and dependency_resolver of `ports`, and hands the bundle document writer
// to the documents road. Nothing is
// left on disk by a failure: once the workspace exists, it is removed before the failure is
// returned, and a removal that fails adds its sentence after the failure's own.
ComparisonResult run_comparison(const app_ports::AppPorts& ports, const CompareRoads& roads,
                                const CompareRequest& request, app_ports::Probe probe);

} // namespace quillmark::app
