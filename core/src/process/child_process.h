// A started child process and its reaping: the exit status is read once and remembered.
#pragma once

#include <expected>
#include <optional>

#include <sys/types.h>

namespace quillmark::process {

// The child is reaped only through this object, so while it is unreaped its process id (and
// with it the id of its process group) cannot be reused and signals to it are safe.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still unreaped here (an exception unwound the run) is killed with its group and
  // reaped, so no run leaves a process behind.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool reaped() const { return status_.has_value(); }

  // The wait status once the child has ended, nothing while it still runs, or the errno of a
  // failed query. Never blocks.
  std::expected<std::optional<int>, int> try_wait();
  // Blocks until the child has ended; the wait status or the errno of a failed wait.
  std::expected<int, int> wait();

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// The exit status when the child exited by itself; -1 when a signal ended it.
int exit_code_of_wait_status(int status);

} // namespace quillmark::process
