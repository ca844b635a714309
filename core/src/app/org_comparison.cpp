// The org-to-org road of a compare once both orgs are retrieved.
#include "app/org_comparison.h"

namespace quillmark::app {

std::expected<RevenueCloudDocumentsResult, WorkflowError> synthesize_revenue_cloud_documents(
    const Port<RevenueCloudDocumentsResult, const BundleDocumentRequest&, Probe>& /*writer*/,
    const SelectionMap& /*selection*/, const OrgPair& /*orgs*/, std::string_view /*api_version*/,
    const metadata::Workspace& /*workspace*/, Probe /*probe*/) {
  return std::unexpected(new_workflow_error(WorkflowErrorKind::Operation,
                                            "Writing Revenue Cloud documents is not built."));
}

std::expected<std::shared_ptr<ComparisonSession>, WorkflowError>
compare_org_to_org(const OrgComparisonInputs& /*inputs*/, Probe /*probe*/) {
  return std::unexpected(
      new_workflow_error(WorkflowErrorKind::Operation, "The org-to-org compare is not built."));
}

} // namespace quillmark::app
