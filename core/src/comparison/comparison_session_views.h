// What the review state shows of a comparison session beside its rows: the two side labels
// and whether a selection of rows needs Best Effort or carries permissions.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>

#include "comparison/comparison_session.h"

namespace quillmark::comparison {

using ComponentKeySet = std::set<metadata_types::ComponentKey>;

// An org by its alias; a branch as "<repository folder>@<branch>".
std::string source_endpoint_label(const ComparisonSession& session);
std::string target_endpoint_label(const ComparisonSession& session);

// Best Effort deploys toward the session's target: never toward a repository, and toward a
// production org only when the comparison was started allowing it.
bool target_allows_best_effort(const ComparisonSession& session);

// Some deployable, changed RECORDS row is selected. Without `selected` every row counts; an
// empty set selects nothing.
bool selection_requires_best_effort(std::span<const domain::ComparisonRow> rows,
                                    const std::optional<ComponentKeySet>& selected);

// Some selected row names a permission subject; the same selection rules.
bool selection_carries_permission_subjects(std::span<const domain::ComparisonRow> rows,
                                           const std::optional<ComponentKeySet>& selected);

} // namespace quillmark::comparison
