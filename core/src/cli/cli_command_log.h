// What the session log records about one CLI command: its leading words, its org and, at the
// detailed level, its redacted arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmark::cli {

// The words before the first argument that begins with "-", joined by single blanks; REST
// paths of "api request rest" commands in their display form (record ids masked).
std::string cli_log_command_text(std::span<const std::string> arguments);

// The argument after the first "--target-org", unless it is missing or another flag.
std::optional<std::string> cli_log_org(std::span<const std::string> arguments);

// Every argument through `sanitize_cli_output` when `detailed`, else nothing. REST calls never
// log their arguments: their bodies and paths carry customer data.
std::vector<std::string> cli_log_arguments(std::span<const std::string> arguments, bool detailed);

} // namespace quillmark::cli
