// The real server over pipes: framing errors, the lifecycle of initialize and shutdown, and
// the error answers, byte for byte on standard output and standard error.
#include <cstdlib>

#include <gtest/gtest.h>

// g++ 12 reports a false array-bounds overflow when a braced table of cases copies long
// string literals into std::string members (and a false overflow for the long header); clang
// knows no stringop warnings and refuses to ignore one it does not know.
#pragma GCC diagnostic ignored "-Warray-bounds"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include "server_process.h"

namespace quillmark::e2e {
namespace {

// The workspace lies in the private HOME the test main made, so the session logs these runs
// write disappear with it. Read when a test runs: HOME is the real one while constants initialise.
std::string workspace() {
  // Read on each call so the path follows whichever HOME is set when the test body runs; both
  // `initialize_request` and the log-path test build on it.
  return std::string(std::getenv("HOME")) + "/qm-e2e";
}

// Protocol version 41 is the one the server accepts, as the wrong-version case shows. The
// workspace path is spliced into the JSON text as it is, without escaping.
std::string initialize_request() {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":")" +
         workspace() + R"("}})";
}

// Server answers use the same Content-Length framing as client frames, so expected outputs are
// built with `frame`.
std::string answer(std::string_view body) {
  return frame(body);
}

// The initialize answer carries a log path that depends on the clock and the process id.
std::string without_log_path(std::string output) {
  // Only the first `"path":"` is rewritten, and it sits in the initialize answer, which is always
  // the first frame in these cases.
  const std::string marker = R"("path":")";
  // Output with no log path, such as an error answer or empty output, passes through unchanged.
  const auto start = output.find(marker);
  if (start != std::string::npos) {
    const auto end = output.find('"', start + marker.size());
    // Replaces everything from the marker through the closing quote, so a 40-character path
    // shrinks the body by 39 bytes.
    output.replace(start, end + 1 - start, R"("path":"*")");
    // Keep the frame's length consistent with the body it now carries.
    const auto header_end = output.find("\r\n\r\n");
    // A later frame, such as the shutdown answer, starts at the next "Content-Length". Without
    // one, the body runs to the end of the output.
    const auto body_end = output.find("Content-Length", header_end);
    // Example: a body that was 180 bytes with that 40-character path becomes 141 bytes. The header
    // is then rewritten to "Content-Length: 141".
    const std::size_t body_length =
        (body_end == std::string::npos ? output.size() : body_end) - (header_end + 4);
    // Replaces only the first header line, up to the blank line. The frames after it keep their
    // own headers.
    output.replace(0, header_end, "Content-Length: " + std::to_string(body_length));
  }
  return output;
}

// `input` is the raw bytes written to standard input, and `output` and `errors` are the exact
// expected standard output and standard error. `name` labels the failure through SCOPED_TRACE.
struct Case {
  const char* name;
  std::string input;
  std::string output;
  std::string errors;
};

TEST(ServerProcess, AnswersEachRoadByteForByte) {
  // The `"*"` here is what `without_log_path` leaves in place of the real path, so the comparison
  // ignores the clock and the process id.
  const std::string init_ok = answer(
      R"({"jsonrpc":"2.0","id":1,"result":{"serverVersion":"0.1.4","protocolVersion":41,"capabilities":{"progress":false},"log":{"level":"standard","path":"*"}}})");
  // Id 9 sets shutdown apart from the initialize id 1 and from the request ids 2 and 3 used in the
  // cases.
  const std::string shutdown_frame = frame(R"({"jsonrpc":"2.0","id":9,"method":"shutdown"})");
  const std::string shutdown_ok = answer(R"({"jsonrpc":"2.0","id":9,"result":{}})");
  // The header-too-long case counts its line feed: 8200 bytes plus "\n" are reported as 8201. The
  // "+067108865" case shows the value in the message without its sign and leading zero.
  const std::vector<Case> cases = {
      {"empty input", "", "", ""},
      {"initialize then shutdown", frame(initialize_request()) + shutdown_frame,
       init_ok + shutdown_ok, ""},
      {"nothing is read after shutdown",
       shutdown_frame + frame(R"({"id":2,"method":"workflow/getState"})") + "junk", shutdown_ok,
       ""},
      {"end of input without shutdown", frame(initialize_request()), init_ok, ""},
      {"wrong protocol version",
       frame(
           R"({"id":1,"method":"initialize","params":{"protocolVersion":40,"workspaceRoot":"/w"}})"),
       answer(
           R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"Incompatible protocol version 40; server speaks 41."}})"),
       ""},
      {"missing protocol version",
       frame(R"({"id":1,"method":"initialize","params":{"workspaceRoot":"/w"}})"),
       answer(
           R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"initialize requires a numeric protocolVersion."}})"),
       ""},
      {"non-numeric protocol version",
       frame(
           R"({"id":1,"method":"initialize","params":{"protocolVersion":"41","workspaceRoot":"/w"}})"),
       answer(
           R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"initialize requires a numeric protocolVersion."}})"),
       ""},
      {"request before initialize",
       frame(R"({"jsonrpc":"2.0","id":"7","method":"workflow/getState"})"),
       answer(
           R"({"jsonrpc":"2.0","id":"7","error":{"code":-32000,"message":"The server has not been initialized."}})"),
       ""},
      {"notification before initialize is not answered",
       frame(R"({"jsonrpc":"2.0","method":"workflow/getState"})"), "", ""},
      {"request after initialize",
       frame(initialize_request()) +
           frame(R"({"id":2,"method":"workflow/cancel","params":{"operationId":99}})") +
           frame(R"({"id":3,"method":"initialize","params":{}})"),
       init_ok + answer(R"({"jsonrpc":"2.0","id":2,"result":{"cancelled":false}})") +
           answer(
               R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"The server is already initialized."}})"),
       ""},
      {"unknown method",
       frame(initialize_request()) + frame(R"({"id":2,"method":"workflow/getstate"})"),
       init_ok +
           answer(
               R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Unknown method: workflow/getstate"}})"),
       ""},
      {"invalid JSON", frame("{not json"),
       answer(
           R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Could not parse the JSON-RPC message."}})"),
       ""},
      {"batch", frame(R"([{"id":1,"method":"shutdown"}])"),
       answer(
           R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"The request is missing the method field."}})"),
       ""},
      {"id null is a request", frame(R"({"id":null,"method":"shutdown"})"),
       answer(R"({"jsonrpc":"2.0","id":null,"result":{}})"), ""},
      {"header line too long", std::string(8200, 'x') + "\n", "",
       "quillmark: stopping on frame error: header line of 8201 bytes exceeded the 8192-byte "
       "limit\n"},
      {"invalid content length", "Content-Length: -5\r\n\r\n", "",
       "quillmark: stopping on frame error: invalid Content-Length value: -5\n"},
      {"body over the limit", "Content-Length: +067108865\r\n\r\n", "",
       "quillmark: stopping on frame error: invalid Content-Length value: 67108865\n"},
      {"missing content length", "Content-Type: x\r\n\r\n", "",
       "quillmark: stopping on frame error: frame header did not contain Content-Length\n"},
      {"input ends inside the header", "Content-Length: 5\r\n", "",
       "quillmark: stopping on frame error: stream ended before the framed payload completed\n"},
      {"input ends inside the body", "Content-Length: 5\r\n\r\nab", "",
       "quillmark: stopping on frame error: stream ended before the framed payload completed\n"},
      {"header not UTF-8", "Content-Length: 5\xff\r\n\r\n", "",
       "quillmark: stopping on frame error: stream did not contain valid UTF-8\n"},
      {"answers already queued are written before a frame error",
       frame(R"({"id":1,"method":"workflow/back"})") + "Content-Length: x\n\n",
       answer(
           R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"The server has not been initialized."}})"),
       "quillmark: stopping on frame error: invalid Content-Length value: x\n"},
  };
  // Each case gets its own server process, so no state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the default time limit of `run_server`. A case that made the server wait for more input
    // would end in `timed_out` instead of a result.
    const ServerRun run = run_server(c.input);
    EXPECT_FALSE(run.timed_out);
    // Every case expects exit status 0, including frame errors and input that ends without a
    // shutdown request.
    EXPECT_EQ(run.exit_status, 0);
    // Standard output is normalised only to remove the log path. Everything else must match byte
    // for byte, headers included.
    EXPECT_EQ(without_log_path(run.output), c.output);
    // Standard error is compared unaltered, so each frame error message must match exactly, down
    // to its final line feed.
    EXPECT_EQ(run.errors, c.errors);
  }
}

// Checks the real path that `without_log_path` hides in the other test.
TEST(ServerProcess, SessionLogPathNamesTheSessionFile) {
  const ServerRun run = run_server(frame(initialize_request()));
  // The path must lie under the workspace's tideloom/logs directory and start with "session-".
  const std::string prefix = R"("path":")" + workspace() + "/tideloom/logs/session-";
  const auto start = run.output.find(prefix);
  ASSERT_NE(start, std::string::npos) << run.output;
  const auto end = run.output.find('"', start + prefix.size());
  const std::string rest = run.output.substr(start + prefix.size(), end - start - prefix.size());
  // What follows "session-" must hold a dash, which separates the two numbers that
  // `session_file_numbers` in the session log test parses.
  EXPECT_TRUE(rest.ends_with(".jsonl")) << rest;
  EXPECT_NE(rest.find('-'), std::string::npos) << rest;
}

// Checks that a header line far past the limit is reported with its full length.
TEST(ServerProcess, LongHeaderWithoutLineFeedIsCountedNotKept) {
  // 4 MiB without a line feed: the server reports the whole length and exits.
  const ServerRun run = run_server(std::string(4 << 20, 'a'));
  EXPECT_EQ(run.exit_status, 0);
  // The message names 4194304, not 8193, so the server keeps counting to the end of input after
  // passing the 8192-byte limit. Without a line feed, nothing extra is counted, unlike the 8201 of
  // the line-feed case.
  EXPECT_EQ(run.errors,
            "quillmark: stopping on frame error: header line of 4194304 bytes exceeded the "
            "8192-byte limit\n");
}

} // namespace
} // namespace quillmark::e2e
