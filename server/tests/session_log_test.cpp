// The session log behind `initialize` and `workflow/setLogLevel`: the file's name and place,
// nothing on disk at `off`, and level changes that decide which later records are written.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dispatch/session_log.h"
#include "logging/log_record.h"
#include "logging/session_logger.h"

namespace quillmark::server {
namespace {

using json::Json;

std::filesystem::path fresh_workspace(std::string_view name) {
  const std::filesystem::path root = std::filesystem::path(std::getenv("HOME")) / name;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

// Each record's `event`, with the `level` of a `sessionStarted` and the `message` of a failure.
std::vector<std::string> logged_events(const std::filesystem::path& file) {
  std::vector<std::string> events;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const Json record = Json::parse(line);
    std::string event = record["event"];
    if (record.contains("level")) {
      event += " " + record["level"].get<std::string>();
    }
    if (record.contains("message")) {
      event += " " + record["message"].get<std::string>();
    }
    events.push_back(event);
  }
  return events;
}

TEST(SessionLog, NamesTheFileAfterTheStartAndTheProcess) {
  const auto root = fresh_workspace("named");
  const std::uint64_t before = logging::wall_clock_millis();
  const auto log = open_session_log(root, logging::LogLevel::Off);
  const std::uint64_t after = logging::wall_clock_millis();

  const auto path = log->file_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), root / "tideloom" / "logs");
  const std::string name = path->filename().string();
  const std::string suffix = "-" + std::to_string(::getpid()) + ".jsonl";
  ASSERT_TRUE(name.starts_with("session-") && name.ends_with(suffix)) << name;
  const std::uint64_t millis = std::stoull(name.substr(8, name.size() - 8 - suffix.size()));
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_EQ(serialize_log_settings(*log).dump(),
            Json({{"level", "off"}, {"path", path->string()}}).dump());
}

TEST(SessionLog, LevelChangesDecideWhatIsWrittenLater) {
  const auto root = fresh_workspace("levels");
  const auto log = open_session_log(root, logging::LogLevel::Off);
  const auto logger = log->logger();
  ASSERT_TRUE(logger);

  log->log_session_started(41);
  logger->log_failure("dropped at off");
  EXPECT_FALSE(std::filesystem::exists(root / "tideloom"));

  // The session start held back at `off` is written once, by the first change away from it.
  log->set_level("detailed");
  EXPECT_EQ(log->level(), "detailed");
  log->set_level("standard");
  logger->log_failure("kept at standard");
  log->set_level("off");
  EXPECT_EQ(log->level(), "off");
  logger->log_failure("dropped again");

  EXPECT_EQ(logged_events(*log->file_path()),
            (std::vector<std::string>{"sessionStarted detailed", "failure kept at standard"}));
  EXPECT_EQ(serialize_log_settings(*log)["level"], "off");
}

} // namespace
} // namespace quillmark::server
