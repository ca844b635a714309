// Starting a child process: own process group, null or piped standard input, piped output, no
// shell.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/unique_fd.h"

namespace quillmark::process {

using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

struct SpawnedChild {
  pid_t pid;
  platform::UniqueFd stdout_pipe;
  platform::UniqueFd stderr_pipe;
  // The write end of the child's standard input; open only when a pipe was asked for.
  platform::UniqueFd stdin_pipe;
};

enum class ChildInput : bool { Null, Pipe };

// Starts `command` (program looked up on PATH, arguments passed as they are). The child gets the
// server's environment, then SF_DISABLE_AUTOUPDATE=1 and SF_SKIP_NEW_VERSION_CHECK=true, then
// `environment` in order (a later setting of a name wins). Fails with the errno of the step
// that failed, also when the program or the working directory is missing. Standard input is
// /dev/null unless `input` asks for a pipe.
std::expected<SpawnedChild, int>
spawn_child_process(const std::vector<std::string>& command,
                    const std::optional<std::filesystem::path>& working_directory,
                    const EnvironmentVariables& environment, ChildInput input = ChildInput::Null);

} // namespace quillmark::process
