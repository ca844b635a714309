// The bodies the user edited during review, put into the deploy run's copies of the rows before
// anything else of the run reads them.
#pragma once

#include <expected>
#include <vector>

#include "comparison/comparison_session.h"
#include "comparison/component_edit_error.h"
#include "domain/comparison_row.h"

namespace quillmark::deploy_run {

// Holds the session's edits lock for the whole pass, so an edit stored meanwhile lands wholly
// before or wholly after it. A row whose stored body cannot be read stops the pass; rows before
// it keep their new text.
std::expected<void, comparison::ComponentEditError>
load_edited_documents(const comparison::ComparisonSession& session,
                      std::vector<domain::ComparisonRow>& rows);

} // namespace quillmark::deploy_run
