// Lets the bounded parallel map report CLI failures: a cancelled item is a cancelled run, any
// other failure of its own a plain message.
#pragma once

#include <string>

#include "cli/cli_command_error.h"
#include "concurrency/parallel_map.h"

template <>
struct quillmark::concurrency::ParallelFailureTraits<quillmark::cli::CliCommandError> {
  static cli::CliCommandError cancellation(std::string message) {
    return cli::CliCommandError::run(
        process::CliRunError{process::CliRunError::Cancelled{std::move(message)}});
  }
  static cli::CliCommandError plain(std::string message) {
    return cli::CliCommandError::message(std::move(message));
  }
  static bool is_cancellation(const cli::CliCommandError& failure) {
    return failure.is_cancelled();
  }
};
