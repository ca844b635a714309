// The rules of the deploy road, over a comparison's rows and a selection of their keys.
#include "workflow/deploy_rules.h"

#include <fmt/format.h>

#include "comparison/comparison_session_views.h"
#include "domain/row_permission_subject.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::workflow {
namespace {

using domain::ChangeKind;
using domain::DeployScope;

// A changed row travels when it is deployable and its scope is not permissions only. An unchanged
// row travels only when access is transferred and the row names a permission subject; for example,
// an unchanged field under FlsMode::NONE does not travel.
bool is_deployable_for(const domain::ComparisonRow& row, FlsMode fls_mode) {
  if (row.change != ChangeKind::NO_CHANGE) {
    return row.deployable && row.scope != DeployScope::PERMISSIONS_ONLY;
  }
  return fls_mode != FlsMode::NONE && domain::permission_subject_of_row(row).has_value();
}

// Constraint models are not among them: the deploy run packages their definitions and
// transfers them after the package.
bool is_revenue_cloud_type(metadata_types::MetadataType type) {
  return type.is_data_record() || type == metadata_types::MetadataType::ProductBundle;
}

// All four conditions must hold. A ProductBundle row that fails any of them counts as Revenue
// Cloud in selection_holds_revenue_cloud.
bool travels_as_bundle_records(const domain::ComparisonRow& row) {
  return row.type() == metadata_types::MetadataType::ProductBundle &&
         row.scope == DeployScope::RECORDS && row.deployable && row.change != ChangeKind::NO_CHANGE;
}

// Every kind other than Profile is labelled "Permission Set".
std::string_view container_kind_label(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? "Profile" : "Permission Set";
}

} // namespace

// The walk goes over the rows, so a selected key that matches no row never reaches the result.
ComponentKeySet deployable_selection(const std::vector<domain::ComparisonRow>& rows,
                                     const ComponentKeySet& selected, FlsMode fls_mode) {
  ComponentKeySet deployable;
  for (const domain::ComparisonRow& row : rows) {
    if (selected.contains(row.key()) && is_deployable_for(row, fls_mode)) {
      deployable.insert(row.key());
    }
  }
  return deployable;
}

// Stops at the first match. An empty selection gives false.
bool selection_holds_revenue_cloud(const std::vector<domain::ComparisonRow>& rows,
                                   const ComponentKeySet& selected) {
  for (const domain::ComparisonRow& row : rows) {
    if (selected.contains(row.key()) && is_revenue_cloud_type(row.type()) &&
        !travels_as_bundle_records(row)) {
      return true;
    }
  }
  return false;
}

bool selection_holds_bundle_records(const std::vector<domain::ComparisonRow>& rows,
                                    const ComponentKeySet& selected) {
  for (const domain::ComparisonRow& row : rows) {
    if (selected.contains(row.key()) && travels_as_bundle_records(row)) {
      return true;
    }
  }
  return false;
}

bool needs_apex_test_selection(const comparison::ComparisonSession& session,
                               const ComponentKeySet& selected) {
  const domain::Endpoint& target = session.contents().target_side;
  // A row counts only when it can deploy metadata and opens the test screen against the
  // comparison's target side.
  for (const domain::ComparisonRow& row : session.rows()) {
    if (selected.contains(row.key()) && domain::can_deploy_metadata(row) &&
        domain::row_opens_test_screen(row, target)) {
      return true;
    }
  }
  return false;
}

bool needs_fls_containers(const comparison::ComparisonSession& session,
                          const ComponentKeySet& selected, FlsMode fls_mode) {
  // FlsMode::NONE short-circuits, so the rows are not scanned.
  return fls_mode != FlsMode::NONE &&
         comparison::selection_carries_permission_subjects(session.rows(), selected);
}

std::vector<std::string>
unmatched_scenario_containers(const std::set<PermissionContainerRef>& scenario,
                              const std::vector<app_ports::FlsContainerOption>& offered) {
  // The offered containers are keyed by kind and API name, the same two fields the scenario's
  // references carry.
  std::set<PermissionContainerRef> on_offer;
  for (const app_ports::FlsContainerOption& option : offered) {
    on_offer.insert(PermissionContainerRef{option.kind, option.api_name});
  }
  std::vector<std::string> messages;
  // The result is empty when every scenario container is on offer. For example, a missing profile
  // Admin yields "Profile 'Admin' from the scenario file was not found among the target's
  // containers and was skipped."
  for (const PermissionContainerRef& container : scenario) {
    if (!on_offer.contains(container)) {
      messages.push_back(fmt::format(
          "{} '{}' from the scenario file was not found among the target's containers and was "
          "skipped.",
          container_kind_label(container.kind), container.api_name));
    }
  }
  return messages;
}

} // namespace quillmark::workflow
