// The org-to-org road of a compare once both orgs are retrieved: the documents of selected
// product bundles and constraint models written into both projects, then every selected type
// read from both projects, compared, ruled on, linked by references and assembled into a
// session.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "app/org_pair.h"
#include "app_ports/app_ports.h"
#include "app_ports/revenue_cloud_documents.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "domain/dependency_discovery.h"
#include "domain/dependency_warnings.h"
#include "domain/selection_map.h"

namespace quillmark::app {

// Everything the compare run lends to `compare_org_to_org` for the one call.
struct OrgComparisonInputs {
  // The local source reader, the component comparer and the organization reader are used.
  const app_ports::AppPorts& ports;
  // As the request named them.
  std::string_view source_alias;
  std::string_view target_alias;
  const OrgPair& orgs;
  // The request's selection plus what dependency expansion added: what is read and compared.
  const domain::SelectionMap& selection;
  // The request's own selection: which rows the user chose.
  const domain::SelectionMap& requested_selection;
  // The workspace holding both retrieved projects, and the selected objects the target lacks.
  const app_ports::RetrievedSide& retrieved;
  // The Tooling-API dependencies when auto-selection ran and found some; null otherwise.
  const domain::DependencyDiscovery::Found* tooling_dependencies;
  // The run's warnings, added to in place.
  domain::DependencyWarnings& warnings;
  // Layouts are compared element by element ("elements" layout mode).
  bool layout_elements;
  std::string_view api_version;
  const app_ports::RevenueCloudDocumentsResult& revenue_cloud;
  bool allow_best_effort_on_production;
  bool retry_unexpected_errors_alone;
};

// Writes the documents of the selected bundles and models into the metadata folders of both
// projects through the bundle document writer. Without a selected bundle or model the writer
// is not called and the result is empty. The writer's failure is returned unchanged.
std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError>
synthesize_revenue_cloud_documents(
    const app_ports::Port<app_ports::RevenueCloudDocumentsResult,
                          const app_ports::BundleDocumentRequest&, app_ports::Probe>& writer,
    const domain::SelectionMap& selection, const OrgPair& orgs, std::string_view api_version,
    const retrieval::Workspace& workspace, app_ports::Probe probe);

// On success the session holds the workspace; on failure the caller cleans it up. Fails only
// on cancellation and on a failed read (or an unfilled reader or comparer port).
std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
compare_org_to_org(const OrgComparisonInputs& inputs, app_ports::Probe probe);

} // namespace quillmark::app
