// Reaping of a started child process.
#include "process/child_process.h"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>

namespace quillmark::process {

namespace {

// Retries waitpid when a signal interrupts it (EINTR); with WNOHANG a result of 0 means the child
// still runs and becomes an empty optional, and any other failure returns its errno.
std::expected<std::optional<int>, int> wait_for(pid_t pid, int options) {
  for (;;) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, options);
    if (result == pid) {
      return status;
    }
    if (result == 0) {
      return std::nullopt;
    }
    if (errno != EINTR) {
      return std::unexpected(errno);
    }
  }
}

} // namespace

// The group is killed first, then the child itself in case it left its group, so the blocking wait
// below cannot hang.
ChildProcess::~ChildProcess() {
  if (!reaped()) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
}

std::expected<std::optional<int>, int> ChildProcess::try_wait() {
  if (status_) {
    return status_;
  }
  auto result = wait_for(pid_, WNOHANG);
  // Only an ended child's status is cached; a still-running answer leaves status_ empty so the
  // next call asks again.
  if (result && *result) {
    status_ = **result;
  }
  return result;
}

std::expected<int, int> ChildProcess::wait() {
  if (status_) {
    return *status_;
  }
  auto result = wait_for(pid_, 0);
  if (!result) {
    return std::unexpected(result.error());
  }
  // A blocking wait only returns once the child has ended.
  status_ = result->value_or(-1);
  return *status_;
}

int exit_code_of_wait_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace quillmark::process
