// Session log events: which records are written at which level, their members in order, and
// the tracking of the open operation with its CLI totals.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "json/json.h"
#include "logging/session_logger.h"

namespace quillmark::logging {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// An in-memory sink. The mutex lets logger calls from several threads record lines without racing.
// records() parses every line, and value() throws if any line is not valid JSON.
class RecordingSink final : public LogSink {
 public:
  void write_log_line(std::string_view line) override {
    const std::scoped_lock lock(mutex_);
    lines_.emplace_back(line);
  }
  // A fixed path lets the tests compare log_file_path without touching the disk.
  std::filesystem::path log_sink_path() const override { return "/logs/session-1-2.jsonl"; }

  std::vector<json::Json> records() const {
    const std::scoped_lock lock(mutex_);
    std::vector<json::Json> records;
    for (const std::string& line : lines_) {
      records.push_back(json::parse_json(line).value());
    }
    return records;
  }

 private:
  // Declared mutable so that the const records() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Relies on records keeping their members in insertion order, so the key lists can be compared in
// order.
Keys keys_of(const json::Json& record) {
  Keys keys;
  for (const auto& item : record.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

// The members after localTime, ts, event and op.
Keys event_keys(const json::Json& record) {
  Keys keys = keys_of(record);
  keys.erase(keys.begin(), keys.begin() + 4);
  return keys;
}

// Turns each record into "event(op)" so that a whole sequence of events compares in one assertion.
std::vector<std::string> events_of(const std::vector<json::Json>& records) {
  std::vector<std::string> events;
  for (const json::Json& record : records) {
    events.push_back(record["event"].get<std::string>() + "(" +
                     std::to_string(record["op"].get<std::uint64_t>()) + ")");
  }
  return events;
}

// sink_ is shared so the test keeps reading it after the logger holds it. make uses whatever sink_
// holds at the time, so assigning a new sink and then calling make starts a clean recording.
class SessionLoggerTest : public ::testing::Test {
 protected:
  std::shared_ptr<SessionLogger> make(LogLevel level) { return new_session_logger(sink_, level); }

  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(SessionLoggerTest, ADisabledLoggerDoesNothing) {
  // A disabled logger ignores the level change and every later call, and it reports no file path.
  const auto logger = new_disabled_session_logger();
  logger->set_log_level(LogLevel::Detailed);
  logger->log_session_started(41);
  logger->log_operation_started(1, "compare");
  logger->log_cli_command(logger->cli_command_started(), {.command = "org list"});
  logger->log_operation_finished();
  EXPECT_EQ(logger->log_file_path(), std::nullopt);
}

// A session start logged while the level is Off is held back. It is written once when logging
// turns on, with the level that was current then ("detailed"). The second level change does not
// write it again.
TEST_F(SessionLoggerTest, WritesTheHeldBackSessionStartOnceWhenLoggingIsTurnedOn) {
  const auto logger = make(LogLevel::Off);
  logger->log_session_started(41);
  EXPECT_TRUE(sink_->records().empty());
  EXPECT_EQ(logger->log_file_path(), "/logs/session-1-2.jsonl");

  logger->set_log_level(LogLevel::Detailed);
  logger->set_log_level(LogLevel::Standard);
  const auto records = sink_->records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(keys_of(records[0]), (Keys{"localTime", "ts", "event", "op", "pid", "protocolVersion",
                                       "level", "coreVersion"}));
  EXPECT_EQ(records[0]["event"], "sessionStarted");
  EXPECT_EQ(records[0]["op"], 0U);
  EXPECT_EQ(records[0]["pid"], static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(records[0]["protocolVersion"], 41U);
  EXPECT_EQ(records[0]["level"], "detailed");
  EXPECT_EQ(records[0]["coreVersion"], "0.1.4");
  EXPECT_EQ(logger->current_log_level(), LogLevel::Standard);
}

// Finishing or cancelling with no operation open writes nothing. Starting operation 2 while 1 is
// open first writes a finish record for 1. Only finish records carry the CLI totals.
TEST_F(SessionLoggerTest, ClosesAnOpenOperationWhenTheNextStarts) {
  const auto logger = make(LogLevel::Standard);
  logger->log_operation_finished();
  logger->log_operation_started(1, "loadOrgs");
  logger->log_operation_started(2, "compare");
  logger->log_operation_cancelled();
  logger->log_operation_cancelled();
  const auto records = sink_->records();
  EXPECT_EQ(events_of(records),
            (std::vector<std::string>{"operationStarted(1)", "operationFinished(1)",
                                      "operationStarted(2)", "operationCancelled(2)"}));
  EXPECT_EQ(event_keys(records[0]), (Keys{"kind"}));
  EXPECT_EQ(records[0]["kind"], "loadOrgs");
  EXPECT_EQ(event_keys(records[1]), (Keys{"kind", "durationMs", "cliCalls", "cliMs"}));
  EXPECT_EQ(records[1]["kind"], "loadOrgs");
  EXPECT_EQ(records[3]["kind"], "compare");
}

// Commands are counted even at Off, where nothing is written. The command logged before any
// operation is not counted. Three commands of 1500 ms give cliCalls 3 and cliMs 4500. The level is
// raised just before the finish, so only that record appears.
TEST_F(SessionLoggerTest, CountsCliCommandsIntoTheOpenOperationAtEveryLevel) {
  const auto logger = make(LogLevel::Off);
  logger->log_cli_command(logger->cli_command_started(),
                          {.command = "before any operation", .duration = 5s});
  logger->log_operation_started(3, "compare");
  for (int i = 0; i < 3; ++i) {
    logger->log_cli_command(logger->cli_command_started(),
                            {.command = "data query", .duration = 1500ms});
  }
  logger->set_log_level(LogLevel::Standard);
  logger->log_operation_finished();
  const auto records = sink_->records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0]["event"], "operationFinished");
  EXPECT_EQ(records[0]["op"], 3U);
  EXPECT_EQ(records[0]["cliCalls"], 3U);
  EXPECT_EQ(records[0]["cliMs"], 4500U);
}

// A check that runs beside the workflow may still be running when the next operation begins; its
// command belongs to the operation it started under, whichever is open when it ends.
TEST_F(SessionLoggerTest, CountsACommandInTheOperationItStartedUnder) {
  const auto logger = make(LogLevel::Standard);
  const CliCommandStart before_any = logger->cli_command_started();
  logger->log_operation_started(1, "selectTarget");
  const CliCommandStart under_first = logger->cli_command_started();
  logger->log_operation_started(2, "compare");
  logger->log_cli_command(under_first, {.command = "data query", .duration = 7s});
  logger->log_cli_command(before_any, {.command = "org list", .duration = 3s});
  logger->log_cli_command(logger->cli_command_started(),
                          {.command = "project retrieve start", .duration = 2s});
  logger->log_operation_finished();
  const auto records = sink_->records();
  EXPECT_EQ(events_of(records),
            (std::vector<std::string>{"operationStarted(1)", "operationFinished(1)",
                                      "operationStarted(2)", "cli(1)", "cli(0)", "cli(2)",
                                      "operationFinished(2)"}));
  EXPECT_EQ(records[1]["cliCalls"], 0U);
  EXPECT_EQ(records.back()["cliCalls"], 1U);
  EXPECT_EQ(records.back()["cliMs"], 2000U);
}

// 4 threads each log 50 commands of 2 ms, giving 200 calls and 400 ms. The 202 records are the
// start, one record per command and the finish.
TEST_F(SessionLoggerTest, CountsCommandsFromManyThreadsExactly) {
  const auto logger = make(LogLevel::Standard);
  logger->log_operation_started(1, "compare");
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&logger] {
        for (int i = 0; i < 50; ++i) {
          logger->log_cli_command(logger->cli_command_started(),
                                  {.command = "data query", .duration = 2ms});
        }
      });
    }
  }
  logger->log_operation_finished();
  const auto records = sink_->records();
  ASSERT_EQ(records.size(), 202U);
  EXPECT_EQ(records.back()["cliCalls"], 200U);
  EXPECT_EQ(records.back()["cliMs"], 400U);
}

TEST_F(SessionLoggerTest, WritesCliRecordsWithTheMembersThatApply) {
  struct Case {
    const char* name;
    LogLevel level;
    CliLogEntry entry;
    Keys keys;
    const char* outcome;
  };
  // 1'234'567'891 ns is written as 1234 ms: the fraction is dropped, not rounded up.
  const CliLogEntry plain{.command = "org list",
                          .exit_code = 0,
                          .duration = 1234567891ns,
                          .argv = {"org", "list", "--json"},
                          .stdout_bytes = 10,
                          .stderr_bytes = 0};
  // The failed entry adds an org, an over-long error and a timeout, and it drops the exit code, so
  // exitCode is absent from its record.
  CliLogEntry failed = plain;
  failed.org = "prod";
  failed.error = std::string(3000, 'e');
  failed.timed_out = true;
  failed.exit_code = std::nullopt;
  const Case cases[] = {
      {"successful at standard", LogLevel::Standard, plain,
       Keys{"command", "durationMs", "exitCode", "stdoutBytes", "stderrBytes", "outcome"}, "ok"},
      {"failed at detailed", LogLevel::Detailed, failed,
       Keys{"command", "org", "durationMs", "stdoutBytes", "stderrBytes", "timedOut", "outcome",
            "error", "argv"},
       "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sink is set before make, so each case sees only its own two records: the operation
    // start and the cli record.
    sink_ = std::make_shared<RecordingSink>();
    const auto logger = make(c.level);
    logger->log_operation_started(9, "compare");
    logger->log_cli_command(logger->cli_command_started(), c.entry);
    const auto records = sink_->records();
    ASSERT_EQ(records.size(), 2U);
    const json::Json& record = records[1];
    EXPECT_EQ(record["event"], "cli");
    EXPECT_EQ(record["op"], 9U);
    // At Standard the successful entry has no org, error or argv. The detailed failure adds org,
    // timedOut, error and argv.
    EXPECT_EQ(event_keys(record), c.keys);
    EXPECT_EQ(record["durationMs"], 1234U);
    EXPECT_EQ(record["outcome"], c.outcome);
    if (record.contains("error")) {
      // The 3000-character error is cut to the 2048-character cap.
      EXPECT_EQ(record["error"], std::string(2048, 'e'));
      EXPECT_EQ(record["timedOut"], true);
      EXPECT_EQ(record["argv"], json::Json({"org", "list", "--json"}));
    }
  }
}

// A failure logged before any operation gets op 0, and later events take the open operation's
// number. Its message is capped at 2048 characters.
TEST_F(SessionLoggerTest, GivesEventsTheOpenOperationOrZero) {
  const auto logger = make(LogLevel::Standard);
  logger->log_failure("before");
  logger->log_operation_started(5, "deploy");
  logger->log_failure(std::string(3000, 'f'));
  logger->log_target_health_decision("recheck", std::nullopt);
  logger->log_target_health_decision("fix", 4);
  const auto records = sink_->records();
  EXPECT_EQ(events_of(records),
            (std::vector<std::string>{"failure(0)", "operationStarted(5)", "failure(5)",
                                      "targetHealthDecision(5)", "targetHealthDecision(5)"}));
  EXPECT_EQ(records[2]["message"], std::string(2048, 'f'));
  // With no findings count, the record holds only the action, and the findings member is left out.
  EXPECT_EQ(event_keys(records[3]), (Keys{"action"}));
  EXPECT_EQ(records[4]["findings"], 4U);
}

// 120 failures are listed, but a list keeps only the first 50, in order. The omitted count records
// the remaining 70.
TEST_F(SessionLoggerTest, WritesDeployOutcomesWithFailureListsOnlyWhenDetailed) {
  DeployOutcomeSummary summary{.deploy_mode = "BEST_EFFORT",
                               .total = 120,
                               .succeeded = 0,
                               .failed = 120,
                               .not_attempted = 0};
  for (int i = 0; i < 120; ++i) {
    summary.failures.push_back(
        {"ApexClass", "C" + std::to_string(i), "deploy", "FAILED", std::string(3000, 'm')});
    summary.fls_failures.push_back({"Admin", "Account.F__c", "FAILED", "no"});
  }
  struct Case {
    const char* name;
    LogLevel level;
    std::uint64_t fls_total;
    Keys keys;
  };
  // The failure lists appear only at Detailed. The FLS totals and FLS list appear only in the case
  // with a non-zero fls_total.
  const Case cases[] = {
      {"standard without FLS", LogLevel::Standard, 0,
       Keys{"deployMode", "total", "succeeded", "failed", "notAttempted"}},
      {"detailed without FLS", LogLevel::Detailed, 0,
       Keys{"deployMode", "total", "succeeded", "failed", "notAttempted", "failures",
            "omittedFailures"}},
      {"detailed with FLS", LogLevel::Detailed, 3,
       Keys{"deployMode", "total", "succeeded", "failed", "notAttempted", "flsTotal", "flsFailed",
            "failures", "omittedFailures", "flsFailures", "omittedFlsFailures"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = std::make_shared<RecordingSink>();
    // One summary is reused across cases, with fls_failed set equal to fls_total each time.
    summary.fls_total = c.fls_total;
    summary.fls_failed = c.fls_total;
    make(c.level)->log_deploy_outcome(summary);
    const auto records = sink_->records();
    ASSERT_EQ(records.size(), 1U);
    const json::Json& record = records[0];
    EXPECT_EQ(event_keys(record), c.keys);
    if (c.level == LogLevel::Detailed) {
      ASSERT_EQ(record["failures"].size(), 50U);
      EXPECT_EQ(record["omittedFailures"], 70U);
      EXPECT_EQ(keys_of(record["failures"][0]),
                (Keys{"type", "name", "operation", "status", "message"}));
      EXPECT_EQ(record["failures"][49]["name"], "C49");
      // Each listed failure message is capped at 2048 characters, like other logged texts.
      EXPECT_EQ(record["failures"][0]["message"], std::string(2048, 'm'));
    }
    if (c.fls_total != 0) {
      ASSERT_EQ(record["flsFailures"].size(), 50U);
      EXPECT_EQ(keys_of(record["flsFailures"][0]),
                (Keys{"containerApiName", "subject", "status", "message"}));
    }
  }
}

// Optional members appear only when set. The empty retried lists for permission set groups and
// profiles are left out, while the non-empty ones are written. At Detailed, failures is written as
// an empty array even when there are none.
TEST_F(SessionLoggerTest, WritesTheOptionalDeployMembersWhenPresent) {
  const DeployOutcomeSummary summary{.deploy_mode = "VALIDATE_ONLY",
                                     .total = 2,
                                     .succeeded = 2,
                                     .tests_run = 7,
                                     .tests_failed = 0,
                                     .quick_deploy_performed = true,
                                     .retried_permission_set_groups = {},
                                     .retried_context_definitions = {"Ctx"},
                                     .retried_permission_sets = {"PS1", "PS2"},
                                     .retried_profiles = {},
                                     .deployed_by_target = 2};
  make(LogLevel::Detailed)->log_deploy_outcome(summary);
  const json::Json record = sink_->records().at(0);
  EXPECT_EQ(event_keys(record),
            (Keys{"deployMode", "total", "succeeded", "failed", "notAttempted", "testsRun",
                  "testsFailed", "quickDeployPerformed", "retriedContextDefinitions",
                  "retriedPermissionSets", "deployedByTarget", "failures"}));
  EXPECT_EQ(record["retriedPermissionSets"], json::Json({"PS1", "PS2"}));
  EXPECT_EQ(record["failures"], json::Json::array());
}

TEST_F(SessionLoggerTest, WritesTargetHealthRecords) {
  const auto logger = make(LogLevel::Standard);
  logger->log_target_health_check(
      {.unfixable = 1, .duplicates = 2, .missing_catalogs = 3, .dependents = 4, .fixable = 5});
  // Product2 is given twice. The deleted object keeps Product2 in its first place with the later
  // count, 4, and not the sum.
  logger->log_target_health_fix({{"Product2", 3}, {"PricebookEntry", 1}, {"Product2", 4}}, 2);
  const auto records = sink_->records();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(event_keys(records[0]),
            (Keys{"unfixable", "duplicates", "missingCatalogs", "dependents", "fixable"}));
  EXPECT_EQ(records[0]["missingCatalogs"], 3U);
  EXPECT_EQ(json::write_compact(records[1]["deleted"]), R"({"Product2":4,"PricebookEntry":1})");
  EXPECT_EQ(records[1]["refused"], 2U);
}

} // namespace
} // namespace quillmark::logging
