// Fixed texts of failed and cancelled operations, and the conversion of escaped failures.
#pragma once

#include <optional>
#include <string_view>

#include "app_ports/workflow_error.h"

namespace quillmark::workflow {

inline constexpr std::string_view kOperationCancelledText = "Operation cancelled.";
inline constexpr std::string_view kCliUnavailableText =
    "Salesforce CLI is unavailable or incompatible. Install or update Salesforce CLI, make sure "
    "sf is on the IDE PATH, then retry.";
inline constexpr std::string_view kSalesforceOperationFailedText = "Salesforce operation failed.";
inline constexpr std::string_view kCleanupFailedText = "Temporary metadata cleanup failed.";

// The text of a failure that escaped background work: an Operation error with the text
// (none when blank), or the generic sentence when the failure carried no text.
app_ports::WorkflowError internal_failure_to_workflow_error(std::optional<std::string_view> text);

} // namespace quillmark::workflow
