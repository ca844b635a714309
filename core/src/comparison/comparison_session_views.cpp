// Side labels and selection flags of a comparison session.
#include "comparison/comparison_session_views.h"

#include <algorithm>

#include "domain/endpoint_label.h"
#include "domain/row_permission_subject.h"

namespace quillmark::comparison {
namespace {

// Without a selection every row is tested. With one, only rows whose keys it holds are tested, so
// an empty set always answers false.
template <typename Predicate>
bool any_selected_row(std::span<const domain::ComparisonRow> rows,
                      const std::optional<ComponentKeySet>& selected, Predicate predicate) {
  return std::ranges::any_of(rows, [&](const domain::ComparisonRow& row) {
    return (!selected || selected->contains(row.key())) && predicate(row);
  });
}

} // namespace

std::string source_endpoint_label(const ComparisonSession& session) {
  return domain::endpoint_label(session.contents().source_side);
}

std::string target_endpoint_label(const ComparisonSession& session) {
  return domain::endpoint_label(session.contents().target_side);
}

bool target_allows_best_effort(const ComparisonSession& session) {
  const ComparisonContents& contents = session.contents();
  // Only an AuthorizedOrg target qualifies, so a repository target is refused here.
  if (!std::holds_alternative<domain::AuthorizedOrg>(contents.target_side)) {
    return false;
  }
  // NonProduction and Unconfirmed orgs allow Best Effort outright. A Production org needs the flag
  // the comparison was started with.
  return contents.target_org_class != TargetOrgClass::Production ||
         contents.allow_best_effort_on_production;
}

bool selection_requires_best_effort(std::span<const domain::ComparisonRow> rows,
                                    const std::optional<ComponentKeySet>& selected) {
  return any_selected_row(rows, selected, [](const domain::ComparisonRow& row) {
    // NO_CHANGE rows and non-deployable rows never call for Best Effort, even when their scope is
    // RECORDS.
    return row.scope == domain::DeployScope::RECORDS && row.deployable &&
           row.change != domain::ChangeKind::NO_CHANGE;
  });
}

bool selection_carries_permission_subjects(std::span<const domain::ComparisonRow> rows,
                                           const std::optional<ComponentKeySet>& selected) {
  return any_selected_row(rows, selected, [](const domain::ComparisonRow& row) {
    return domain::permission_subject_of_row(row).has_value();
  });
}

} // namespace quillmark::comparison
