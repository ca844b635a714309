// The one way a compare run gives up once its workspace exists: the workspace is removed first,
// and a removal that fails is reported beside the run's own failure, never instead of it.
#pragma once

#include "app_ports/workflow_error.h"
#include "retrieval/workspace.h"

namespace quillmark::comparison {

// `error` with its messages first and, when removing the workspace fails, the removal's sentence
// after them.
app_ports::WorkflowError cleanup_workspace_after_failure(retrieval::Workspace& workspace,
                                                         app_ports::WorkflowError error);

} // namespace quillmark::comparison
