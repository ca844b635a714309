// The failure of one child-process run, shared by the process runner and the CLI gateway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace quillmark::process {

struct CliRunError {
  // The runner's texts: "Salesforce CLI process was cancelled before start" or "... was
  // cancelled"; the gateway has its own "command" wording.
  struct Cancelled {
    std::string message;
  };
  // The process could not be started, queried or read; `error` is the system's reason.
  struct ProcessFailure {
    std::string message;
    std::error_code error;
  };
  // The gateway's failures of a finished run; the texts are already redacted.
  struct NoJson {
    std::string stdout;
    std::string stderr;
    std::int32_t exit_code = 0;
    bool timed_out = false;
  };
  struct MalformedJson {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string stdout;
    std::string stderr;
    std::int32_t exit_code = 0;
    bool timed_out = false;
  };

  std::variant<Cancelled, ProcessFailure, NoJson, MalformedJson> value;

  bool is_cancelled() const { return std::holds_alternative<Cancelled>(value); }
};

// The sentence shown to the user for the failure.
std::string cli_run_error_text(const CliRunError& error);

} // namespace quillmark::process
