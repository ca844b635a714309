// Before the package: an expression set definition added together with its own version rows is
// sent as a shell without nested versions, and release-gated tags that the comparison's API
// version predates are left out. Every edit leaves a note on its row.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comparison/comparison_session.h"
#include "deploy_run/outcome_notes.h"
#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

struct DefinitionShellResult {
  // Rows whose document could not be read; they are also taken out of the batch.
  std::vector<packaging::DeployOutcomeRow> failure_rows;
  StepNotes notes;
};

using TextSanitizer = std::function<std::string(std::string_view)>;

// Changes `batch` in place; never fails. Does nothing toward a git target.
DefinitionShellResult
strip_nested_versions_and_release_tags(const TextSanitizer& sanitizer,
                                       const comparison::ComparisonContents& session,
                                       std::vector<domain::ComparisonRow>& batch);

// "The {label} document of {name} could not be read: {error}."
std::string document_read_error_text(const TextSanitizer& sanitizer,
                                     const metadata_types::ComponentKey& key,
                                     std::string_view error);

// At most the first 10 names joined by ", ", then "... and {} more".
std::string join_capped_names(const std::vector<std::string>& names);

} // namespace quillmark::deploy_run
