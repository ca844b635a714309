// The session log of the real server: `initialize` names the file and writes the session start
// into it, `off` leaves nothing on disk, and `workflow/setLogLevel` changes the level.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "server_process.h"

namespace quillmark::e2e {
namespace {

using json::Json;

// Removing the directory first keeps log files from earlier runs out of the single-file listing
// check below.
std::filesystem::path fresh_workspace(std::string_view name) {
  const std::filesystem::path root = std::filesystem::path(std::getenv("HOME")) / name;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

// An empty `capabilities` string omits the member. Anything else must be valid JSON text, since it
// is parsed.
std::string initialize(const std::filesystem::path& root, std::string_view capabilities) {
  Json params = {{"protocolVersion", 41}, {"workspaceRoot", root.string()}};
  if (!capabilities.empty()) {
    params["capabilities"] = Json::parse(capabilities);
  }
  return frame(
      Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}}.dump());
}

// `level` is sent as given, so the case-sensitivity check can pass "Standard" unchanged.
std::string set_log_level(int id, std::string_view level) {
  return frame(Json{{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", "workflow/setLogLevel"},
                    {"params", {{"level", level}}}}
                   .dump());
}

// The bodies of the frames the server wrote, in order.
std::vector<Json> answers(std::string_view output) {
  // Each frame must start with the header. A body shorter than its declared length would make the
  // next round read past the data, so the server's frames are trusted to be whole.
  std::vector<Json> bodies;
  const std::string_view header = "Content-Length: ";
  while (!output.empty()) {
    EXPECT_TRUE(output.starts_with(header)) << output;
    const auto header_end = output.find("\r\n\r\n");
    const std::size_t length =
        std::stoul(std::string(output.substr(header.size(), header_end - header.size())));
    bodies.push_back(Json::parse(output.substr(header_end + 4, length)));
    output.remove_prefix(header_end + 4 + length);
  }
  return bodies;
}

// One JSON document per line. An empty file gives no records.
std::vector<Json> log_records(const std::filesystem::path& file) {
  std::vector<Json> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    records.push_back(Json::parse(line));
  }
  return records;
}

// Callers compare the whole list, so the order of the members counts as well as their names.
std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) {
    names.push_back(name);
  }
  return names;
}

// "session-<start ms>-<pid>.jsonl" → (start ms, pid)
std::pair<std::uint64_t, std::uint64_t> session_file_numbers(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  EXPECT_TRUE(name.starts_with("session-") && name.ends_with(".jsonl")) << name;
  name = name.substr(8, name.size() - 8 - 6);
  const auto dash = name.find('-');
  EXPECT_NE(dash, std::string::npos) << name;
  return {std::stoull(name.substr(0, dash)), std::stoull(name.substr(dash + 1))};
}

// No capabilities means level standard. An extra `progress` member does not change the level.
TEST(ServerSessionLog, InitializeWritesTheSessionStartIntoTheNamedFile) {
  struct Case {
    const char* capabilities;
    const char* level;
  };
  const std::vector<Case> cases = {
      {"", "standard"},
      {R"({"log":"standard","progress":true})", "standard"},
      {R"({"log":"detailed"})", "detailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    const auto root = fresh_workspace("session-start");
    const ServerRun run = run_server(initialize(root, c.capabilities));
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const auto bodies = answers(run.output);
    ASSERT_EQ(bodies.size(), 1U) << run.output;
    const Json& log = bodies[0]["result"]["log"];
    EXPECT_EQ(member_names(log), (std::vector<std::string>{"level", "path"}));
    EXPECT_EQ(log["level"], c.level);

    // The path the server reports must be the one file it created, so it is checked against the
    // directory listing.
    const std::filesystem::path file = log["path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), root / "tideloom" / "logs");
    const auto [start_millis, pid] = session_file_numbers(file);
    EXPECT_EQ(std::vector<std::filesystem::path>(
                  std::filesystem::directory_iterator(root / "tideloom" / "logs"), {}),
              std::vector<std::filesystem::path>{file});

    const auto records = log_records(file);
    ASSERT_EQ(records.size(), 1U);
    const Json& start = records[0];
    EXPECT_EQ(member_names(start),
              (std::vector<std::string>{"localTime", "ts", "event", "op", "pid", "protocolVersion",
                                        "level", "coreVersion"}));
    // Only the length of the local time is checked, 23 characters, since its value depends on the
    // clock and the time zone.
    EXPECT_EQ(start["localTime"].get<std::string>().size(),
              std::string("2026-03-05T09:04:07.045").size());
    // The record's timestamp is no earlier than the start time in milliseconds that names the
    // file.
    EXPECT_GE(start["ts"].get<std::uint64_t>(), start_millis);
    EXPECT_EQ(start["event"], "sessionStarted");
    EXPECT_EQ(start["op"], 0);
    // The pid in the record matches the one in the file name, which ties the file to this process.
    EXPECT_EQ(start["pid"], pid);
    EXPECT_EQ(start["protocolVersion"], 41);
    EXPECT_EQ(start["level"], c.level);
    EXPECT_EQ(start["coreVersion"], "0.1.4");
  }
}

// With `off`, the answer still names a path in the logs directory, but the server creates nothing,
// not even the tideloom directory.
TEST(ServerSessionLog, LevelOffLeavesNothingOnDisk) {
  const auto root = fresh_workspace("level-off");
  const ServerRun run = run_server(initialize(root, R"({"log":"off"})"));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const auto bodies = answers(run.output);
  ASSERT_EQ(bodies.size(), 1U) << run.output;
  EXPECT_EQ(bodies[0]["result"]["log"]["level"], "off");
  const std::filesystem::path file = bodies[0]["result"]["log"]["path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), root / "tideloom" / "logs");
  EXPECT_FALSE(std::filesystem::exists(root / "tideloom"));
}

// The stand-in workflow of this build writes no records of its own, so what a level change
// shows on disk is the held-back session start: written once, by the first change away from
// `off`.
TEST(ServerSessionLog, SetLogLevelChangesTheLevelInForce) {
  const auto root = fresh_workspace("set-level");
  // All five requests go into one input. The server answers them in order and ends at end of
  // input, with no shutdown request.
  const ServerRun run = run_server(initialize(root, R"({"log":"off"})") +
                                   set_log_level(2, "detailed") + set_log_level(3, "Standard") +
                                   set_log_level(4, "standard") + set_log_level(5, "off"));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const auto bodies = answers(run.output);
  ASSERT_EQ(bodies.size(), 5U) << run.output;
  const std::string path = bodies[0]["result"]["log"]["path"];
  const auto settings = [&](std::string_view level) {
    return Json{{"level", level}, {"path", path}}.dump();
  };
  EXPECT_EQ(bodies[1]["result"].dump(), settings("detailed"));
  // Level names are case-sensitive: "Standard" is refused, and the level stays detailed.
  EXPECT_EQ(
      bodies[2].dump(),
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Parameter 'level' must be one of off, standard, detailed."}})");
  // Each accepted change echoes the new level together with the path from initialize, which stays
  // the same throughout the session.
  EXPECT_EQ(bodies[3]["result"].dump(), settings("standard"));
  EXPECT_EQ(bodies[4]["result"].dump(), settings("off"));

  const auto records = log_records(path);
  // Several changes produce one record, and it carries detailed, the level in force when it was
  // first written. The later changes to standard and off add nothing.
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0]["event"], "sessionStarted");
  EXPECT_EQ(records[0]["level"], "detailed");
}

} // namespace
} // namespace quillmark::e2e
