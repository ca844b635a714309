// Display texts of child-process run failures.
#include "process/run_error.h"

#include <fmt/format.h>

namespace quillmark::process {

namespace {

// One overload per alternative, as std::visit requires: an alternative added without its text
// fails to compile. Runner failures show their stored message; gateway failures give exit code and
// time-out, e.g. "Salesforce CLI returned no JSON (exit code 1, timed out: false)".
struct TextOf {
  std::string operator()(const CliRunError::Cancelled& error) const { return error.message; }
  std::string operator()(const CliRunError::ProcessFailure& error) const { return error.message; }
  std::string operator()(const CliRunError::NoJson& error) const {
    return fmt::format("Salesforce CLI returned no JSON (exit code {}, timed out: {})",
                       error.exit_code, error.timed_out);
  }
  std::string operator()(const CliRunError::MalformedJson& error) const {
    return fmt::format("Salesforce CLI returned malformed JSON (exit code {}, timed out: {})",
                       error.exit_code, error.timed_out);
  }
};

} // namespace

std::string cli_run_error_text(const CliRunError& error) {
  return std::visit(TextOf{}, error.value);
}

} // namespace quillmark::process
