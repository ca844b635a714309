// The failure of every service that runs a Salesforce CLI command.
#include "cli/cli_command_error.h"

namespace quillmark::cli {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for clang 16, which does not deduce aggregate template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

bool CliCommandError::is_cancelled() const {
  const Run* run = std::get_if<Run>(&value);
  return run != nullptr && run->error.is_cancelled();
}

std::string cli_command_error_text(const CliCommandError& error) {
  return std::visit(
      Overloaded{
          [](const CliCommandError::Run& run) { return process::cli_run_error_text(run.error); },
          [](const CliCommandError::Message& message) { return message.text; },
          [](const CliCommandError::Prerequisite& prerequisite) { return prerequisite.text; },
      },
      error.value);
}

} // namespace quillmark::cli
