// The one way a compare run gives up once its workspace exists: the workspace is removed first,
// and a removal that fails is reported beside the run's own failure, never instead of it.
#pragma once

#include "app/workflow_error.h"
#include "metadata/workspace.h"

namespace quillmark::app {

// `error` with its messages first and, when removing the workspace fails, the removal's sentence
// after them.
WorkflowError cleanup_workspace_after_failure(metadata::Workspace& workspace, WorkflowError error);

} // namespace quillmark::app
