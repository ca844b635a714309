// A conversation with the real quillmark binary over pipes.
#include "server_session.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_paths.h"
#include "server_process.h"

// The parent's environment, which `child_environment` copies and adjusts.
extern char** environ;

namespace quillmark::e2e {
namespace {

using json::Json;

// An entry's name is the text before its first '='. Example: HOME=/a with the override HOME=/b
// leaves only HOME=/b, placed after all inherited entries.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!overrides.contains(text.substr(0, text.find('=')))) {
      entries.push_back(text);
    }
  }
  for (const auto& [name, value] : overrides) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

} // namespace

// Only standard input and standard output are piped. The child writes its standard error straight
// to the test's own.
ServerSession::ServerSession(const std::map<std::string, std::string>& overrides) {
  // The test program must survive writing to a server that already stopped reading.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Built before the fork: the child may only call async-signal-safe functions.
  std::string binary = test_support::built_program(QM_QUILLMARK_BINARY).string();
  std::vector<std::string> environment = child_environment(overrides);
  // `envp` points into the strings of `environment`, so both must stay alive until `execve`. Both
  // are built before the fork, so the child allocates nothing.
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    // `argv[0]` is the binary's own path, and there are no arguments.
    char* argv[] = {binary.data(), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The session keeps only the parent's ends. The child's ends were closed above, so end of file
  // arrives when the child exits.
  input_ = in[1];
  output_ = out[0];
}

// Closing the input is end of input for the server. It then gets 10 seconds, checked every 10 ms,
// before it is killed. After `shut_down`, `pid_` is -1 and the wait is skipped.
ServerSession::~ServerSession() {
  if (input_ >= 0) {
    ::close(input_);
  }
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (output_ >= 0) {
    ::close(output_);
  }
}

// Loops over partial writes. A write that returns 0 or fails, typically with EPIPE since SIGPIPE
// is ignored, throws rather than hanging.
void ServerSession::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(input_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      throw std::runtime_error("the server stopped reading");
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// `buffer_` may hold several frames or part of one. Bytes past the first frame stay in it for the
// next call.
std::optional<Json> ServerSession::next_message(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const auto header_end = buffer_.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::string_view header = "Content-Length: ";
      // The header is assumed to begin with "Content-Length: ". Example: "Content-Length:
      // 2\r\n\r\n{}" gives header_end 17 and needs 17 + 4 + 2 = 23 bytes, which is exactly its
      // size.
      const std::size_t length =
          std::stoul(buffer_.substr(header.size(), header_end - header.size()));
      if (buffer_.size() >= header_end + 4 + length) {
        Json message = Json::parse(buffer_.substr(header_end + 4, length));
        buffer_.erase(0, header_end + 4 + length);
        return message;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd fd{output_, POLLIN, 0};
    // A time-out or an interrupted `poll` loops back. The deadline check above then ends the wait.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char chunk[65536];
    const ssize_t count = ::read(output_, chunk, sizeof chunk);
    // End of file means the server closed its output, so no further message can come. A failed
    // read just loops.
    if (count == 0) {
      return std::nullopt;
    }
    if (count > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }
}

// Ids rise from 1 across the whole session.
Json ServerSession::request(std::string_view method, Json params, std::chrono::milliseconds limit) {
  const std::int64_t id = next_id_++;
  const Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
  write_all(frame(message.dump()));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (auto next = next_message(deadline)) {
    // Messages without this id, including answers to other ids, go to `notifications_` so that
    // `states_until` can find state changes among them.
    if (next->contains("id") && (*next)["id"] == id) {
      return *next;
    }
    notifications_.push_back(std::move(*next));
  }
  // The null Json that follows makes the caller's checks on the answer fail as well.
  ADD_FAILURE() << "no answer to " << method;
  return Json();
}

std::vector<Json> ServerSession::states_until(const std::function<bool(const Json&)>& done,
                                              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<Json> states;
  const auto collect = [&]() -> bool {
    for (; states_seen_ < notifications_.size(); ++states_seen_) {
      const Json& notification = notifications_[states_seen_];
      if (notification.value("method", "") != "workflow/stateChanged") {
        continue;
      }
      states.push_back(notification["params"]);
      if (done(states.back())) {
        // The `for` increment is skipped by the return, so the matching notification is counted
        // here, and the next call starts after it.
        ++states_seen_;
        return true;
      }
    }
    return false;
  };
  // State changes that came in while `request` waited are checked before any new read.
  if (collect()) {
    return states;
  }
  while (auto next = next_message(deadline)) {
    notifications_.push_back(std::move(*next));
    if (collect()) {
      return states;
    }
  }
  // On time-out or end of output, every state received in this call is printed to show what came
  // instead.
  std::string seen;
  for (const Json& state : states) {
    seen += state.dump() + "\n";
  }
  ADD_FAILURE() << "the awaited state did not come; received:\n" << seen;
  return states;
}

// Closing the input after the answer lets a server that is still reading see end of input. `pid_`
// becomes -1, so the destructor neither waits nor kills.
int ServerSession::shut_down() {
  const Json answer = request("shutdown");
  EXPECT_EQ(answer["result"], Json::object());
  ::close(input_);
  input_ = -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace quillmark::e2e
