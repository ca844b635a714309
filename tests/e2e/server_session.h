// A conversation with the real quillmark binary: requests written one at a time, answers and
// notifications read as they come, with the child's environment chosen by the test.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "json/json.h"

namespace quillmark::e2e {

class ServerSession {
 public:
  // Starts the server with this process's environment and `overrides` on top of it.
  explicit ServerSession(const std::map<std::string, std::string>& overrides);
  // Closes the server's input and waits for it to end; kills it when it does not.
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // Sends a request and returns the whole response message; notifications that arrive first
  // are kept in `notifications()`.
  json::Json request(std::string_view method, json::Json params = json::Json::object(),
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The `workflow/stateChanged` params, in the order the server sent them; waits until one
  // satisfies `done` and returns every one received so far (fails the test on time-out).
  std::vector<json::Json> states_until(const std::function<bool(const json::Json&)>& done,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Every notification read so far, in order.
  const std::vector<json::Json>& notifications() const { return notifications_; }

  // Sends `shutdown`, then waits for the end of the process; its exit status.
  int shut_down();

 private:
  std::optional<json::Json> next_message(std::chrono::steady_clock::time_point deadline);
  void write_all(std::string_view bytes);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::int64_t next_id_ = 1;
  std::vector<json::Json> notifications_;
  std::size_t states_seen_ = 0;
};

} // namespace quillmark::e2e
