// The session log file on disk: lazy creation, private folders, pruning of older sessions, the
// size cap and silent failure.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "json/json.h"
#include "logging/session_log_file.h"
#include "logging/session_logger.h"

namespace quillmark::logging {
namespace {

namespace fs = std::filesystem;

// Splits on newlines, so the terminators are dropped. A missing file gives an empty vector,
// because the stream fails at once.
std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Creates or overwrites the file with a one-line JSON object.
void touch(const fs::path& path) {
  std::ofstream(path) << "{}\n";
}

// Masks the mode down to the read, write and execute bits, so folder modes compare as plain
// permissions.
fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

// Each test gets its own fresh temporary folder. logs_ is two levels below it and is not created,
// so tests can observe whether the code under test creates it.
class SessionLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-log-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it is given a mutable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    workspace_ = pattern;
    logs_ = workspace_ / "tideloom" / "logs";
  }
  // The error code is ignored so that a failed cleanup cannot fail a test.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(workspace_, ignored);
  }

  fs::path workspace_;
  fs::path logs_;
};

TEST_F(SessionLogFileTest, NamesTheFileAfterTheSessionAndTouchesNothingAtLevelOff) {
  // The name is built from both arguments: session-<first>-<second>.jsonl. The path is known
  // before anything is written.
  const auto file = new_session_log_file(logs_, 1'772'701'447'045, 4242);
  EXPECT_EQ(file->log_sink_path(), logs_ / "session-1772701447045-4242.jsonl");

  const auto logger = new_session_logger(file, LogLevel::Off);
  logger->log_session_started(41);
  logger->log_operation_started(1, "compare");
  logger->log_failure("nothing is written");
  EXPECT_EQ(logger->log_file_path(), logs_ / "session-1772701447045-4242.jsonl");
  // At level Off the logger reports the path, but not even the parent folder is created.
  EXPECT_FALSE(fs::exists(workspace_ / "tideloom"));
}

// The first write creates both missing folders with mode 0700. Later lines are appended one per
// call, in order.
TEST_F(SessionLogFileTest, TheFirstLineCreatesPrivateFoldersAndTheFile) {
  const auto file = new_session_log_file(logs_, 1, 2);
  file->write_log_line(R"({"event":"one"})");
  file->write_log_line(R"({"event":"two"})");
  EXPECT_EQ(read_lines(file->log_sink_path()),
            (std::vector<std::string>{R"({"event":"one"})", R"({"event":"two"})"}));
  EXPECT_EQ(mode_of(logs_), fs::perms::owner_all);
  EXPECT_EQ(mode_of(workspace_ / "tideloom"), fs::perms::owner_all);
}

// Folders that already exist with wider modes are narrowed to owner-only, at both levels.
TEST_F(SessionLogFileTest, NarrowsAnExistingOpenLogsFolder) {
  fs::create_directories(logs_);
  fs::permissions(workspace_ / "tideloom", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
  fs::permissions(logs_, fs::perms::all);
  new_session_log_file(logs_, 1, 2)->write_log_line("{}");
  EXPECT_EQ(mode_of(logs_), fs::perms::owner_all);
  EXPECT_EQ(mode_of(workspace_ / "tideloom"), fs::perms::owner_all);
}

// Six older session files exist. After the new session's first line, only the four with the
// highest numbers, 1002 to 1005, are left beside the new file.
TEST_F(SessionLogFileTest, KeepsTheFourLatestOlderSessionFiles) {
  fs::create_directories(logs_);
  const std::vector<std::string> older = {
      "session-1000-1.jsonl", "session-1001-1.jsonl", "session-1002-1.jsonl",
      "session-1003-1.jsonl", "session-1004-1.jsonl", "session-1005-1.jsonl",
  };
  for (const std::string& name : older) {
    touch(logs_ / name);
  }
  // The decoys survive pruning: a different extension, a folder with a session name, and a symlink
  // with a session name. The symlink stays even though its target, session-1000, is removed.
  touch(logs_ / "notes.txt");
  touch(logs_ / "session-0000-1.json");
  fs::create_directory(logs_ / "session-0001-1.jsonl");
  fs::create_symlink(logs_ / "session-1000-1.jsonl", logs_ / "session-0002-1.jsonl");

  new_session_log_file(logs_, 2000, 7)->write_log_line("{}");

  std::set<std::string> remaining;
  for (const auto& entry : fs::directory_iterator(logs_)) {
    remaining.insert(entry.path().filename().string());
  }
  EXPECT_EQ(remaining,
            (std::set<std::string>{"notes.txt", "session-0000-1.json", "session-0001-1.jsonl",
                                   "session-0002-1.jsonl", "session-1002-1.jsonl",
                                   "session-1003-1.jsonl", "session-1004-1.jsonl",
                                   "session-1005-1.jsonl", "session-2000-7.jsonl"}));
}

// Each line costs 1'000'001 bytes with its newline. Eight lines make 8'000'008, which is below the
// limit. The ninth brings the total to 9'000'009, crossing it, and is still written. After that,
// one marker record is written and lines ten to twelve are dropped.
TEST_F(SessionLogFileTest, EndsWithOneTruncationRecordAfterTheLimit) {
  const auto file = new_session_log_file(logs_, 1, 2);
  const std::string line(1'000'000, 'x');
  for (int i = 0; i < 12; ++i) {
    file->write_log_line(line);
  }
  const std::vector<std::string> lines = read_lines(file->log_sink_path());
  // Eight lines stay below 8,388,608 bytes; the ninth crosses it and is still written.
  ASSERT_EQ(lines.size(), 10U);
  EXPECT_EQ(lines[8], line);
  const auto marker = json::parse_json(lines[9]);
  ASSERT_TRUE(marker.has_value());
  std::vector<std::string> keys;
  for (const auto& item : marker->items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"localTime", "ts", "event", "op", "limitBytes"}));
  EXPECT_EQ((*marker)["event"], "logTruncated");
  // The marker belongs to no operation, so it carries op 0.
  EXPECT_EQ((*marker)["op"], 0U);
  EXPECT_EQ((*marker)["limitBytes"], 8'388'608U);
}

TEST_F(SessionLogFileTest, StopsSilentlyWhenTheFolderCannotBeCreated) {
  fs::create_directories(workspace_ / "tideloom");
  // A plain file sits where the logs folder should be, so creating the folder fails. The write
  // must return quietly.
  touch(logs_);
  const auto file = new_session_log_file(logs_, 1, 2);
  file->write_log_line("{}");
  // Once stopped it stays stopped, even if the obstacle goes away.
  fs::remove(logs_);
  file->write_log_line("{}");
  EXPECT_FALSE(fs::exists(logs_));
}

// 8 threads each write 200 lines of 5'000 bytes, which totals 8'001'600 bytes with newlines. That
// stays under the 8'388'608-byte cap, so no line is dropped or replaced by the marker.
TEST_F(SessionLogFileTest, LinesFromManyThreadsNeverInterleave) {
  const auto file = new_session_log_file(logs_, 1, 2);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&file, t] {
        const std::string line(5'000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) {
          file->write_log_line(line);
        }
      });
    }
  }
  const std::vector<std::string> lines = read_lines(file->log_sink_path());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    // Each thread writes only its own letter, so any mixing of two writes would show up as a line
    // of mixed characters.
    ASSERT_EQ(line, std::string(5'000, line.front()));
  }
}

} // namespace
} // namespace quillmark::logging
