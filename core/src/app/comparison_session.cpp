// The clean-up action of a comparison.
#include "app/comparison_session.h"

namespace quillmark::app {

std::optional<WorkflowError> ComparisonSession::clean_up_temporary_metadata() {
  std::scoped_lock lock(mutex_);
  if (cleaned_) {
    return std::nullopt;
  }
  std::optional<WorkflowError> failure = cleanup_ ? cleanup_() : std::nullopt;
  cleaned_ = !failure.has_value();
  return failure;
}

} // namespace quillmark::app
