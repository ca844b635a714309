// Stopping a child's whole process group, grandchildren included.
#include "process/process_group.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace quillmark::process {

namespace {

constexpr auto kPhaseLimit = std::chrono::milliseconds(500);
constexpr auto kStep = std::chrono::milliseconds(10);

// Signal 0 delivers nothing; it only tells whether any process is left in the group.
bool group_exists(pid_t group) {
  return ::kill(-group, 0) == 0 || errno != ESRCH;
}

// True once the group is gone; the child is reaped as soon as it has ended.
bool wait_for_group_exit(ChildProcess& child) {
  const auto deadline = std::chrono::steady_clock::now() + kPhaseLimit;
  for (;;) {
    (void)child.try_wait();
    if (!group_exists(child.pid())) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kStep);
  }
}

} // namespace

void terminate_process_group(ChildProcess& child) {
  const pid_t group = child.pid();
  ::kill(-group, SIGTERM);
  if (wait_for_group_exit(child) && child.reaped()) {
    // The group is empty and its id is free again: a signal now could reach a stranger.
    return;
  }
  ::kill(-group, SIGKILL);
  if (!child.reaped()) {
    // A child that left its group must still end, or the wait for it would never return.
    ::kill(group, SIGKILL);
  }
  (void)wait_for_group_exit(child);
}

} // namespace quillmark::process
