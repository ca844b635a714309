// The default runner of clean-up that no executor took: one new thread per task.
#pragma once

#include <memory>

#include "workflow/workflow.h"

namespace quillmark::workflow {

inline constexpr const char* kFallbackThreadName = "tideloom-cleanup-fallback";

// Starts a detached thread named "tideloom-cleanup-fallback" for each task; refuses (hands
// the task back) when no thread can be started.
std::shared_ptr<Executor> new_fallback_thread_runner();

} // namespace quillmark::workflow
