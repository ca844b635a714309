// The workflow of a build that has no workflow engine: every request is refused the way a
// closed workflow refuses it.
#pragma once

#include <memory>

#include "workflow/workflow.h"

namespace quillmark::server {

// The message of its error screen and of its repository reports.
inline constexpr std::string_view kWorkflowUnavailableText =
    "The workflow engine is not available in this configuration.";

std::shared_ptr<workflow::Workflow> make_unavailable_workflow();

// Its state object: the error screen with the text above.
json::Json unavailable_workflow_state_object();

} // namespace quillmark::server
