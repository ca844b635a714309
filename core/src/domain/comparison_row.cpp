// The derived values that read the row alone.
#include "domain/comparison_row.h"

#include <variant>

#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {

bool can_deploy_metadata(const ComparisonRow& row) {
  return row.deployable && row.change != ChangeKind::NO_CHANGE &&
         (row.scope == DeployScope::FULL || row.scope == DeployScope::TRACKING_ONLY);
}

bool can_deploy(const ComparisonRow& row) {
  return row.deployable && row.change != ChangeKind::NO_CHANGE &&
         row.scope != DeployScope::PERMISSIONS_ONLY;
}

bool row_opens_test_screen(const ComparisonRow& row, const Endpoint& target) {
  // Record rows have no descriptor, and no test run guards a record transfer.
  return std::holds_alternative<AuthorizedOrg>(target) && !row.type().is_data_record() &&
         metadata_types::opens_test_screen(row.type());
}

} // namespace quillmark::domain
