// A comparison as the workflow holds it: shared by every state that shows it, with the
// clean-up of the temporary metadata it left on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/workflow_error.h"

namespace quillmark::app {

// Removes the comparison's temporary metadata; nothing on success.
using ComparisonCleanup = std::function<std::optional<WorkflowError>()>;

class ComparisonSession {
 public:
  ComparisonSession(std::uint64_t session_id, ComparisonCleanup cleanup)
      : session_id_(session_id), cleanup_(std::move(cleanup)) {}
  ComparisonSession(const ComparisonSession&) = delete;
  ComparisonSession& operator=(const ComparisonSession&) = delete;

  std::uint64_t session_id() const { return session_id_; }

  // Runs under the session's lock, so two threads never remove the same folders at once;
  // once it has succeeded, later calls do nothing.
  std::optional<WorkflowError> clean_up_temporary_metadata();

 private:
  const std::uint64_t session_id_;
  std::mutex mutex_;
  ComparisonCleanup cleanup_;
  bool cleaned_ = false;
};

} // namespace quillmark::app
