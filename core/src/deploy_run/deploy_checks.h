// What frames a deploy run: the mode checks, the refusal of fields whose new object stays
// behind, the copy of the rows the run works on, and the session's pending clean-up.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "comparison/row_queries.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "domain/fls_mode.h"

namespace quillmark::deploy_run {

inline constexpr std::string_view kRecordsNeedBestEffortText =
    "Records cannot roll back and deploy in Best Effort only.";
inline constexpr std::string_view kBestEffortOnProductionText =
    "Best effort is not available against a production org. Use Validate or Deploy instead.";

// A roll-back mode refuses chosen record rows; Best Effort refuses a production target unless
// the comparison allowed it. The two rules never apply together.
std::optional<std::string_view> check_deploy_mode(const comparison::ComparisonSession& session,
                                                  domain::DeployMode mode,
                                                  const comparison::RowSelection& selection);

// Chosen custom fields of a new object whose own row is not chosen: one sentence per object.
std::optional<app_ports::WorkflowError>
check_missing_target_objects(const comparison::ComparisonSession& session,
                             const comparison::RowSelection& selection);

// The chosen, deployable, changed rows in session order; the unchanged ones too when access is
// transferred, since they carry permission subjects.
std::vector<domain::ComparisonRow> copy_deploy_rows(const std::vector<domain::ComparisonRow>& rows,
                                                    const comparison::RowSelection& selection,
                                                    domain::FlsMode permission_mode);

// Runs the session's pending clean-up unless it already succeeded; a failure leaves it pending.
std::optional<app_ports::WorkflowError>
take_cleanup_failure(comparison::ComparisonSession& session);

// The error with the non-blank messages of a failed clean-up after its own; kind and detail stay.
app_ports::WorkflowError append_cleanup_failures(app_ports::WorkflowError error,
                                                 comparison::ComparisonSession& session);

} // namespace quillmark::deploy_run
