// Runs the real quillmark binary on pipes: feeds it bytes, collects its output and error
// streams and its exit status, and kills it when it outlives a time limit.
#include "server_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_paths.h"

namespace quillmark::e2e {
namespace {

// -1 marks an end as closed. `close_fd` and the loop conditions in `run_server` depend on that.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

// O_CLOEXEC keeps the child from inheriting pipe ends it does not use. Otherwise the child would
// hold the write end of its own standard input, and end of input would never reach it. `dup2`
// clears the flag on the standard descriptors it fills.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second close harmless. This lets `run_server` close every end again at
// the end, whatever the loop already closed.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

} // namespace

// The length counts bytes of the body, not characters.
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Returns once both output streams reach end of file or the time limit passes. It then reaps the
// child, so no zombie remains.
ServerRun run_server(std::string_view input, std::chrono::milliseconds time_limit) {
  // The test program must survive writing to a server that already stopped reading.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  // Made before the fork: the child may only call async-signal-safe functions.
  const std::string binary = test_support::built_program(QM_QUILLMARK_BINARY).string();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::dup2(in.read_end, STDIN_FILENO);
    ::dup2(out.write_end, STDOUT_FILENO);
    ::dup2(err.write_end, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The parent closes the child's ends so that end of file on output and errors arrives once the
  // child exits.
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  ::fcntl(in.write_end, F_SETFL, O_NONBLOCK);

  ServerRun run;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  std::size_t written = 0;
  // Empty input closes standard input at once. `poll` ignores the -1 descriptor that remains, so
  // writing is never attempted.
  if (input.empty()) {
    close_fd(in.write_end);
  }
  // The loop follows the streams, not the process. A child that closed both streams but kept
  // running would still be reaped by `waitpid` below.
  while (out.read_end >= 0 || err.read_end >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // After SIGKILL, `waitpid` reports a signal, so `exit_status` becomes -1.
    if (left.count() <= 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    std::array<pollfd, 3> fds{
        {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {in.write_end, POLLOUT, 0}}};
    // An interrupted `poll` leaves stale `revents` behind. The loop then just goes round again
    // with less time left.
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    // POLLERR and POLLHUP also trigger a write, so a server that closed its input makes `write`
    // fail. The end is then closed, and since SIGPIPE is ignored, the test process survives.
    if (in.write_end >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t count = ::write(in.write_end, input.data() + written, input.size() - written);
      if (count > 0) {
        written += static_cast<std::size_t>(count);
      }
      // A partial write stays open and continues on the next wake-up. EAGAIN only means the pipe
      // is full.
      if (written == input.size() || (count < 0 && errno != EAGAIN)) {
        close_fd(in.write_end);
      }
    }
    // One read per wake-up, of up to 64 KiB. End of file or any error other than EINTR closes the
    // stream, which moves the loop toward its end.
    const auto drain = [](int& fd, short revents, std::string& into) {
      if (fd < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
      }
      char buffer[65536];
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count > 0) {
        into.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        close_fd(fd);
      }
    };
    drain(out.read_end, fds[0].revents, run.output);
    drain(err.read_end, fds[1].revents, run.errors);
  }
  close_fd(in.write_end);
  close_fd(out.read_end);
  close_fd(err.read_end);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A killed or signalled child yields -1.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

} // namespace quillmark::e2e
