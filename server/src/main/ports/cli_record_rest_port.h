// The record port of the Revenue Cloud services over the Salesforce CLI: queries, describes and
// REST requests, each one `sf` command with a 120-second time-out.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app_ports/workflow_error.h"
#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::server::ports {

// Cancelled stays cancelled; anything else becomes its first message (the empty text when it
// has none). The detail, the kind and the further messages are dropped.
record_port::RecordPortError workflow_error_to_record_error(const app_ports::WorkflowError& error);

// PATCH of the version's IsActive. Shared with the activation adapter, which reports the
// failure as it stands: `Operation` for a malformed id, else the CLI failure with the alias as
// detail.
std::expected<void, app_ports::WorkflowError>
set_expression_set_version_active(std::shared_ptr<const cli::CliGateway> gateway,
                                  std::string_view api_version, std::string_view alias,
                                  std::string_view version_id, bool active,
                                  const concurrency::CancellationProbe& probe);

// Made for one engine call and dropped after it. `api_version` is digits and dots ("65.0").
std::shared_ptr<const record_port::RecordRestPort>
make_cli_record_rest_port(std::string api_version, std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
