// Removing a failed compare run's workspace.
#include "comparison/compare_run_cleanup.h"

#include "retrieval/workspace_error.h"

namespace quillmark::comparison {

app_ports::WorkflowError cleanup_workspace_after_failure(retrieval::Workspace& workspace,
                                                         app_ports::WorkflowError error) {
  // Removal is tried once. When it fails, its displayed sentence is appended after the run's own
  // messages, and the run's error is returned either way.
  if (auto cleaned = retrieval::cleanup_workspace(workspace); !cleaned) {
    app_ports::push_nonblank_message(error.messages,
                                     retrieval::display_workspace_error(cleaned.error()));
  }
  return error;
}

} // namespace quillmark::comparison
