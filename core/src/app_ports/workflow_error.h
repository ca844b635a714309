// The one failure value of every engine operation and port: sentences for the user, an
// optional org alias, and what sort of failure it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"

namespace quillmark::app_ports {

// The byte values are fixed: the server and the workflow order and name kinds by them.
enum class WorkflowErrorKind : std::uint8_t {
  Cancelled = 0,
  Prerequisite = 1,
  Validation = 2,
  Operation = 3,
};

// A plain value, moved from the failing thread to the workflow's completion.
struct WorkflowError {
  // One sentence per cause, in the order found; may be empty.
  std::vector<std::string> messages;
  // The org alias the failed org command addressed.
  std::optional<std::string> detail;
  WorkflowErrorKind kind = WorkflowErrorKind::Operation;

  friend bool operator==(const WorkflowError&, const WorkflowError&) = default;
};

inline constexpr std::string_view kWorkflowCancelledText =
    "Salesforce field workflow was cancelled";

// "Cancelled", "Prerequisite", "Validation" or "Operation".
std::string_view workflow_error_kind_name(WorkflowErrorKind kind);

// A blank text (empty or Unicode white space only) leaves the message list empty; any other
// text is kept exactly as passed, untrimmed.
WorkflowError new_workflow_error(WorkflowErrorKind kind, std::string_view text);

WorkflowError cancelled_error();

// Asks the probe once.
std::optional<WorkflowError> check_cancelled(const concurrency::CancellationProbe& probe);

WorkflowError with_detail(WorkflowError error, std::string_view detail);

// Drops texts that are blank after trimming.
void push_nonblank_message(std::vector<std::string>& messages, std::string_view text);

// The messages without repeats, joined by line feeds; the kind's name when nothing is left.
// The detail never shows.
std::string workflow_error_text(const WorkflowError& error);

} // namespace quillmark::app_ports
