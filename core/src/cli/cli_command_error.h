// The failure of every service that runs a Salesforce CLI command.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "process/run_error.h"

namespace quillmark::cli {

struct CliCommandError {
  // The gateway could not run the command; passed on unchanged.
  struct Run {
    process::CliRunError error;
  };
  // A complete sentence for the user.
  struct Message {
    std::string text;
  };
  // The CLI is not usable at all; the cause is kept for diagnosis, never shown.
  struct Prerequisite {
    std::string text;
    std::optional<process::CliRunError> cause;
  };

  std::variant<Run, Message, Prerequisite> value;

  static CliCommandError run(process::CliRunError error) { return {Run{std::move(error)}}; }
  static CliCommandError message(std::string text) { return {Message{std::move(text)}}; }

  // True only for a run that was cancelled, which callers turn into their own cancellation.
  bool is_cancelled() const;
};

// The text shown to the user.
std::string cli_command_error_text(const CliCommandError& error);

} // namespace quillmark::cli
