// Constructors and the display text of WorkflowError.
#include "app_ports/workflow_error.h"

#include <algorithm>
#include <array>

#include "text/white_space.h"

namespace quillmark::app_ports {

using text::is_blank;
namespace {

// Indexed by the byte value of WorkflowErrorKind, so the names must stay in the enum's order, 0 to
// 3.
constexpr std::array<std::string_view, 4> kKindNames = {"Cancelled", "Prerequisite", "Validation",
                                                        "Operation"};

} // namespace

std::string_view workflow_error_kind_name(WorkflowErrorKind kind) {
  // at() throws std::out_of_range for a byte outside 0 to 3 instead of reading past the array.
  return kKindNames.at(static_cast<std::size_t>(kind));
}

WorkflowError new_workflow_error(WorkflowErrorKind kind, std::string_view text) {
  WorkflowError error;
  error.kind = kind;
  if (!is_blank(text)) {
    error.messages.emplace_back(text);
  }
  return error;
}

WorkflowError cancelled_error() {
  return new_workflow_error(WorkflowErrorKind::Cancelled, kWorkflowCancelledText);
}

std::optional<WorkflowError> check_cancelled(const concurrency::CancellationProbe& probe) {
  if (probe.is_cancelled()) {
    return cancelled_error();
  }
  return std::nullopt;
}

WorkflowError with_detail(WorkflowError error, std::string_view detail) {
  error.detail = std::string(detail);
  return error;
}

void push_nonblank_message(std::vector<std::string>& messages, std::string_view text) {
  if (!is_blank(text)) {
    messages.emplace_back(text);
  }
}

std::string workflow_error_text(const WorkflowError& error) {
  std::string text;
  std::vector<std::string_view> shown;
  for (const std::string& message : error.messages) {
    // Repeats are found by exact comparison with the messages already joined. The views in shown
    // point into error.messages, which outlives the loop. For example, messages {"A", "B", "A"}
    // give "A\nB".
    if (std::find(shown.begin(), shown.end(), message) != shown.end()) {
      continue;
    }
    if (!shown.empty()) {
      text += '\n';
    }
    text += message;
    shown.emplace_back(message);
  }
  // Only an empty result falls back to the kind name. For example, no messages and kind Validation
  // give "Validation".
  if (text.empty()) {
    return std::string(workflow_error_kind_name(error.kind));
  }
  return text;
}

} // namespace quillmark::app_ports
