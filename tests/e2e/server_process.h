// Runs the real quillmark binary on pipes: feeds it bytes, collects its output and error
// streams and its exit status, and kills it when it outlives a time limit.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillmark::e2e {

struct ServerRun {
  std::string output;
  std::string errors;
  int exit_status = -1; // -1 when the process ended by a signal or was killed
  bool timed_out = false;
};

// Writes `input` to the server's standard input, then closes it (end of input).
ServerRun run_server(std::string_view input,
                     std::chrono::milliseconds time_limit = std::chrono::seconds(20));

// One Content-Length frame as a client writes it.
std::string frame(std::string_view body);

} // namespace quillmark::e2e
