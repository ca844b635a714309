// Removing a failed compare run's workspace.
#include "app/compare_run_cleanup.h"

#include "metadata/workspace_error.h"

namespace quillmark::app {

// The run's own error is returned either way; a failed removal only appends its display sentence
// after the error's existing messages.
WorkflowError cleanup_workspace_after_failure(metadata::Workspace& workspace, WorkflowError error) {
  if (auto cleaned = metadata::cleanup_workspace(workspace); !cleaned) {
    push_nonblank_message(error.messages, metadata::display_workspace_error(cleaned.error()));
  }
  return error;
}

} // namespace quillmark::app
