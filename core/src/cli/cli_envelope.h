// Reading the CLI's JSON envelope: success, or one complete failure sentence for the user
// built from the command's label and retry hint and the CLI's own error description.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "cli/cli_command_error.h"
#include "cli/cli_response.h"
#include "json/json.h"

namespace quillmark::cli {

// CLI details in a failure text keep at most this many characters.
inline constexpr std::size_t kMaxCliDetailCharacters = 2048;

// The whole envelope when the top-level "status" is the integer 0, the exit code is 0 and the
// run did not time out; otherwise the `Message` "Salesforce CLI {label} failed (exit code …,
// status …, timed out: …). {hint}" followed by " CLI details: …" when the CLI said why.
std::expected<std::reference_wrapper<const json::Json>, CliCommandError>
interpret_cli_envelope(const CliResponse& response, std::string_view label, std::string_view hint);

// The `Message` for a successful envelope whose "result" is not what the caller needs:
// "Salesforce CLI {label} returned an invalid response: {detail}. {hint}".
CliCommandError invalid_cli_response(std::string_view label, std::string_view hint,
                                     std::string_view detail);

// The envelope's "status" as the failure text shows it: the integer, "missing", or "invalid "
// and the JSON type.
std::string cli_status_text(const json::Json& envelope);

// Filters standard-error lines for the failure details: drops "Warning:" lines and the "»" or
// "›" lines that continue them. `inside_warning` carries the state from line to line and
// starts false.
bool keep_cli_detail_line(std::string_view line, bool& inside_warning);

// The CLI's own description of a failure, cleaned of URL credentials and secrets and cut to
// `kMaxCliDetailCharacters`; empty when the CLI said nothing usable.
std::string cli_failure_details(const CliResponse& response);

} // namespace quillmark::cli
