// The session log's record of a finished deployment or quick deploy.
#pragma once

#include "deploy_run/deploy_run_result.h"
#include "logging/session_log_entries.h"

namespace quillmark::workflow {

// Counts, retried containers and failures of the result, in row order.
logging::DeployOutcomeSummary summarize_deploy_outcome(const deploy_run::DeployRunResult& result);

} // namespace quillmark::workflow
