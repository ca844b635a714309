// Tests of the session log events the gateway writes for its runs.
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/gateway.h"
#include "cli_test_support.h"
#include "logging/session_logger.h"

namespace quillmark::cli {
namespace {

using testing::CannedRunner;
using testing::CountdownProbe;
using testing::FlagProbe;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::output;
using Json = nlohmann::ordered_json;

// Keeps every log line in memory behind a mutex, so reads from the test never race with the
// logger's writes.
class CapturingSink final : public logging::LogSink {
 public:
  void write_log_line(std::string_view line) override {
    const std::lock_guard lock{mutex_};
    lines_.emplace_back(line);
  }
  // Only a reported path; the lines are never written to disk.
  std::filesystem::path log_sink_path() const override { return "/dev/null"; }

  // Parses every captured line as JSON and keeps the records whose "event" is "cli". value()
  // yields "" when the key is absent, so other records are skipped. A line that is not JSON would
  // throw here.
  std::vector<Json> cli_events() const {
    const std::lock_guard lock{mutex_};
    std::vector<Json> events;
    for (const std::string& line : lines_) {
      Json record = Json::parse(line);
      if (record.value("event", "") == "cli") {
        events.push_back(std::move(record));
      }
    }
    return events;
  }
  // Joins all lines, not just the cli events, so a substring check proves a secret is missing from
  // every record.
  std::string all_text() const {
    const std::lock_guard lock{mutex_};
    std::string text;
    for (const std::string& line : lines_) {
      text += line + "\n";
    }
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Wires one gateway with a canned runner, a capturing sink and a response cache. The session
// logger wraps the base gateway and the cache wraps the logger. A cache hit is therefore answered
// before the logging layer ever sees a run.
struct LoggedGateway {
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
  std::shared_ptr<CannedRunner> runner;
  // The cache answers only in tests that switch it on with reset_cli_response_cache(..., true).
  std::shared_ptr<CliResponseCache> cache = new_cli_response_cache();
  std::unique_ptr<CliGateway> gateway;

  LoggedGateway(std::vector<process::ProcessResult> answers, logging::LogLevel level)
      : runner{std::make_shared<CannedRunner>(std::move(answers))} {
    // The gateway is built in the body because it needs runner, which the member initializers set
    // first.
    gateway = std::make_unique<CliGateway>(gateway_with_response_cache(
        gateway_with_session_logger(CliGateway{"/opt/sf", runner},
                                    logging::new_session_logger(sink, level)),
        cache));
  }
};

constexpr std::chrono::seconds kLogTimeout{5};

// A successful run writes exactly one cli event. Its command is the leading words ("data query"),
// its org comes from --target-org, and it records the exit code and the byte sizes of stdout and
// stderr ("warn" is 4 bytes). At Standard level there is no argv and no error field, and the token
// in stdout never reaches the log.
TEST(CliGatewayLog, OneEventPerRunWithCommandOrgAndSizes) {
  LoggedGateway logged{{output(R"({"status":0,"result":{"accessToken":"tok-secret"}})", 0, "warn")},
                       logging::LogLevel::Standard};
  FlagProbe probe;
  ASSERT_TRUE(logged.gateway->run_json_command(
      {"data", "query", "--query", "SELECT Id FROM Account", "--target-org", "dev"}, std::nullopt,
      kLogTimeout, probe));
  const auto events = logged.sink->cli_events();
  ASSERT_EQ(events.size(), 1U);
  const Json& event = events[0];
  EXPECT_EQ(event.at("command"), "data query");
  EXPECT_EQ(event.at("org"), "dev");
  EXPECT_EQ(event.at("exitCode"), 0);
  EXPECT_EQ(event.at("stdoutBytes"),
            std::string_view{R"({"status":0,"result":{"accessToken":"tok-secret"}})"}.size());
  EXPECT_EQ(event.at("stderrBytes"), 4);
  EXPECT_EQ(event.at("outcome"), "ok");
  EXPECT_FALSE(event.contains("argv"));
  EXPECT_FALSE(event.contains("error"));
  EXPECT_THAT(logged.sink->all_text(), Not(HasSubstr("tok-secret")));
}

// Detailed level adds argv with --json appended and the accessToken value inside the query
// redacted. For the REST request, the record id segment of the path becomes <id> in the command,
// and no argv with content is written. Neither the query value nor the id appears anywhere in the
// log.
TEST(CliGatewayLog, DetailedLevelLogsRedactedArgumentsButNeverRestArguments) {
  LoggedGateway logged{{output(R"({"status":0})")}, logging::LogLevel::Detailed};
  FlagProbe probe;
  ASSERT_TRUE(logged.gateway->run_json_command(
      {"data", "query", "--query", "SELECT x FROM Y WHERE a = 'accessToken=abc'"}, std::nullopt,
      kLogTimeout, probe));
  ASSERT_TRUE(logged.gateway->run_json_command(
      {"api", "request", "rest", "/services/data/v61.0/sobjects/Account/001000000000001AAA",
       "--target-org", "dst"},
      std::nullopt, kLogTimeout, probe));
  const auto events = logged.sink->cli_events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].at("argv"),
            Json::array({"data", "query", "--query",
                         "SELECT x FROM Y WHERE a = 'accessToken=\"[REDACTED]\"", "--json"}));
  EXPECT_EQ(events[1].at("command"), "api request rest /services/data/v61.0/sobjects/Account/<id>");
  EXPECT_EQ(events[1].at("org"), "dst");
  EXPECT_TRUE(!events[1].contains("argv") || events[1].at("argv").empty());
  EXPECT_THAT(logged.sink->all_text(), Not(HasSubstr("abc")));
  EXPECT_THAT(logged.sink->all_text(), Not(HasSubstr("001000000000001AAA")));
}

// The four runs are: not started, blank output, cancelled after a normal exit, and cancelled
// before start. The last one starts no process and writes no event, so there are three events and
// three recorded runs.
TEST(CliGatewayLog, FailuresAreLoggedOnceAndEarlyCancellationNotAtAll) {
  const process::ProcessResult not_started{std::unexpected(process::CliRunError{
      process::CliRunError::ProcessFailure{"Could not start Salesforce CLI process: gone", {}}})};
  LoggedGateway logged{{not_started, output("  "), output(R"({"status":0})")},
                       logging::LogLevel::Standard};
  FlagProbe probe;
  EXPECT_FALSE(logged.gateway->run_json_command({"version"}, std::nullopt, kLogTimeout, probe));
  EXPECT_FALSE(logged.gateway->run_json_command({"version"}, std::nullopt, kLogTimeout, probe));
  // CountdownProbe{1} lets the first question through and reports cancellation on the second,
  // which comes after the process has exited.
  CountdownProbe after_run{1};
  EXPECT_FALSE(logged.gateway->run_json_command({"version"}, std::nullopt, kLogTimeout, after_run));
  FlagProbe cancelled;
  cancelled.cancelled = true;
  EXPECT_FALSE(logged.gateway->run_json_command({"version"}, std::nullopt, kLogTimeout, cancelled));
  const auto events = logged.sink->cli_events();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].at("error"), "Could not start Salesforce CLI process: gone");
  // The process never started, so there is no exit code to log.
  EXPECT_FALSE(events[0].contains("exitCode"));
  EXPECT_EQ(events[0].at("outcome"), "error");
  EXPECT_EQ(events[1].at("error"),
            "Salesforce CLI returned no JSON (exit code 0, timed out: false)");
  EXPECT_EQ(events[2].at("error"), "Salesforce CLI command was cancelled");
  // A run cancelled after it finished still logs the exit code it exited with.
  EXPECT_EQ(events[2].at("exitCode"), 0);
  EXPECT_EQ(logged.runner->runs().size(), 3U);
}

// Only the first run reaches the runner and the logger. The repeat is served from the enabled
// cache.
TEST(CliGatewayLog, CacheHitsStartNothingAndLogNothing) {
  LoggedGateway logged{{output(R"({"status":0,"result":{"other":[]}})")},
                       logging::LogLevel::Standard};
  reset_cli_response_cache(*logged.cache, true);
  FlagProbe probe;
  const auto first =
      logged.gateway->run_json_command({"org", "list"}, std::nullopt, kLogTimeout, probe);
  // A hit does not even ask the probe again.
  CountdownProbe once{1};
  const auto second =
      logged.gateway->run_json_command({"org", "list"}, std::nullopt, kLogTimeout, once);
  // The second call succeeds with a CountdownProbe{1}. A real run asks twice and would report
  // cancellation, so this shows the hit did not run.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->envelope(), first->envelope());
  EXPECT_EQ(logged.runner->runs().size(), 1U);
  EXPECT_EQ(logged.sink->cli_events().size(), 1U);
}

// Answers every command after the session's next operation has begun, as a check running beside
// the workflow does when the user starts a compare meanwhile.
class NextOperationBeginsRunner final : public process::ProcessRunner {
 public:
  // Holds the session logger so every run can begin a new operation before it answers.
  explicit NextOperationBeginsRunner(std::shared_ptr<logging::SessionLogger> logger)
      : logger_{std::move(logger)} {}

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<std::filesystem::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    return run_process_with_env(command, working_directory, timeout, probe, {});
  }

  process::ProcessResult run_process_with_env(const std::vector<std::string>& command,
                                              const std::optional<std::filesystem::path>&,
                                              std::chrono::nanoseconds,
                                              const concurrency::CancellationProbe&,
                                              const process::EnvironmentVariables&) const override {
    // Each run begins operation 8, then 9, and so on, so the gateway logs its event after the
    // current operation has changed. The counter is mutable because the runner methods are const.
    logger_->log_operation_started(next_operation_++, "compare");
    // command[0] is the program path, so the subcommand sits at index 1. A version run gets plain
    // text instead of JSON.
    if (command.size() > 1 && command[1] == "version") {
      return output("sf 2.1.0");
    }
    return output(R"({"status":0,"result":{"records":[]}})");
  }

 private:
  std::shared_ptr<logging::SessionLogger> logger_;
  mutable std::uint64_t next_operation_ = 8;
};

// Events are tagged with the operation that was current when the run started. The query starts
// under 7 and the runner begins 8 during it. The version run then starts under 8 and the runner
// begins 9.
TEST(CliGatewayLog, ARunBelongsToTheOperationItStartedUnder) {
  const auto sink = std::make_shared<CapturingSink>();
  const auto logger = logging::new_session_logger(sink, logging::LogLevel::Standard);
  const CliGateway gateway = gateway_with_session_logger(
      CliGateway{"/opt/sf", std::make_shared<NextOperationBeginsRunner>(logger)}, logger);
  logger->log_operation_started(7, "selectTarget");
  FlagProbe probe;
  ASSERT_TRUE(gateway.run_json_command({"data", "query", "--query", "SELECT Id FROM Account"},
                                       std::nullopt, kLogTimeout, probe));
  // A text command with an empty environment also writes one cli event.
  ASSERT_TRUE(gateway.run_text_command({"version"}, kLogTimeout, probe, {}));
  const auto events = sink->cli_events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].at("op"), 7) << "the query started under operation 7";
  EXPECT_EQ(events[1].at("op"), 8) << "the version run started under operation 8";
}

} // namespace
} // namespace quillmark::cli
