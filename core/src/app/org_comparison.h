// The org-to-org road of a compare once both orgs are retrieved: the documents of selected
// product bundles and constraint models written into both projects, then every selected type
// read from both projects, compared, ruled on, linked by references and assembled into a
// session.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "app/app_ports.h"
#include "app/comparison_session.h"
#include "app/org_pair.h"
#include "app/revenue_cloud_documents.h"
#include "app/selection_map.h"
#include "app/workflow_error.h"
#include "dependency/dependency_discovery.h"
#include "dependency/dependency_warnings.h"

namespace quillmark::app {

// Everything the compare run lends to `compare_org_to_org` for the one call.
struct OrgComparisonInputs {
  // The local source reader, the component comparer and the organization reader are used.
  const AppPorts& ports;
  // As the request named them.
  std::string_view source_alias;
  std::string_view target_alias;
  const OrgPair& orgs;
  // The request's selection plus what dependency expansion added: what is read and compared.
  const SelectionMap& selection;
  // The request's own selection: which rows the user chose.
  const SelectionMap& requested_selection;
  // The workspace holding both retrieved projects, and the selected objects the target lacks.
  const RetrievedSide& retrieved;
  // The Tooling-API dependencies when auto-selection ran and found some; null otherwise.
  const dependency::DependencyDiscovery::Found* tooling_dependencies;
  // The run's warnings, added to in place.
  dependency::DependencyWarnings& warnings;
  // Layouts are compared element by element ("elements" layout mode).
  bool layout_elements;
  std::string_view api_version;
  const RevenueCloudDocumentsResult& revenue_cloud;
  bool allow_best_effort_on_production;
  bool retry_unexpected_errors_alone;
};

// Writes the documents of the selected bundles and models into the metadata folders of both
// projects through the bundle document writer. Without a selected bundle or model the writer
// is not called and the result is empty. The writer's failure is returned unchanged.
std::expected<RevenueCloudDocumentsResult, WorkflowError> synthesize_revenue_cloud_documents(
    const Port<RevenueCloudDocumentsResult, const BundleDocumentRequest&, Probe>& writer,
    const SelectionMap& selection, const OrgPair& orgs, std::string_view api_version,
    const metadata::Workspace& workspace, Probe probe);

// On success the session holds the workspace; on failure the caller cleans it up. Fails only
// on cancellation and on a failed read (or an unfilled reader or comparer port).
std::expected<std::shared_ptr<ComparisonSession>, WorkflowError>
compare_org_to_org(const OrgComparisonInputs& inputs, Probe probe);

} // namespace quillmark::app
