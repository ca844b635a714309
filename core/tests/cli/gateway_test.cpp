// Tests of the CLI gateway: the "--json" rule, its failures, cancellation, redaction and the
// response cache, through the fake sf program and through canned answers.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/gateway.h"
#include "cli/secret_redaction.h"
#include "cli_test_support.h"

namespace quillmark::cli {
namespace {

using testing::CannedRunner;
using testing::CountdownProbe;
using ::testing::ElementsAre;
using testing::FakeSfScenario;
using testing::FlagProbe;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::output;
using Json = nlohmann::ordered_json;

// A generous ceiling for runs of the fake program; the timeout test passes its own shorter value.
constexpr std::chrono::seconds kTimeout{30};

// Builds a gateway around the fake sf program and the scenario's runner. The cache wrapper is
// added only when a cache is given. The gateway is returned as a shared const so several threads
// can use it at once.
std::shared_ptr<const CliGateway> gateway_for(const FakeSfScenario& scenario,
                                              std::shared_ptr<CliResponseCache> cache = nullptr) {
  CliGateway gateway{testing::fake_sf_program(), scenario.runner()};
  if (cache) {
    gateway = gateway_with_response_cache(std::move(gateway), std::move(cache));
  }
  return std::make_shared<const CliGateway>(std::move(gateway));
}

// Returns a fresh cache that has been switched on with reset_cli_response_cache(..., true).
std::shared_ptr<CliResponseCache> enabled_cache() {
  auto cache = new_cli_response_cache();
  reset_cli_response_cache(*cache, true);
  return cache;
}

// Renders a successful response as "<response>" and a failure as its run-error text, so a test can
// compare one string.
std::string error_text(const std::expected<CliResponse, process::CliRunError>& result) {
  return result ? std::string{"<response>"} : process::cli_run_error_text(result.error());
}

// --json is appended only when the exact word "--json" is absent. Its position does not matter: in
// the second command it sits mid-argv and is not added again.
TEST(CliGateway, AppendsJsonUnlessTheCallerPassedIt) {
  FakeSfScenario scenario{{{"rules", {{{"words", {"org"}}, {"stdout", {{"status", 0}}}}}}}};
  const auto gateway = gateway_for(scenario);
  FlagProbe probe;
  ASSERT_TRUE(gateway->run_json_command({"org", "list"}, std::nullopt, kTimeout, probe));
  ASSERT_TRUE(gateway->run_json_command({"org", "display", "--json", "--target-org", "dev"},
                                        std::nullopt, kTimeout, probe));
  // "--JSON" is a different word; the CLI still needs its own flag.
  ASSERT_TRUE(gateway->run_json_command({"org", "--JSON"}, std::nullopt, kTimeout, probe));
  EXPECT_THAT(scenario.calls(),
              ElementsAre(ElementsAre("org", "list", "--json"),
                          ElementsAre("org", "display", "--json", "--target-org", "dev"),
                          ElementsAre("org", "--JSON", "--json")));
}

// A status 1 envelope with exit code 1 is still a response and not a run error, because the caller
// reads the envelope itself. stdout and stderr are kept as written.
TEST(CliGateway, ReturnsFailedEnvelopesAsResponses) {
  FakeSfScenario scenario{
      {{"rules",
        {{{"words", {"org"}},
          {"stdout", {{"status", 1}, {"name", "NamedOrgNotFoundError"}, {"message", "no"}}},
          {"stderr", "Warning: something\n"},
          {"exitCode", 1}}}}}};
  FlagProbe probe;
  const auto result =
      gateway_for(scenario)->run_json_command({"org", "display"}, std::nullopt, kTimeout, probe);
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->exit_code, 1);
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->envelope().at("name"), "NamedOrgNotFoundError");
  EXPECT_EQ(result->stdout, R"({"status":1,"name":"NamedOrgNotFoundError","message":"no"})");
  EXPECT_EQ(result->stderr, "Warning: something\n");
}

// stdout must hold exactly one JSON document. Blank or empty output is "no JSON", while text
// before the document, a second document, or bytes after it are "malformed". The exit code from
// the run appears in both texts.
TEST(CliGateway, OutputThatIsNotOneJsonDocumentFails) {
  struct Case {
    std::string name;
    Json answer;
    std::string expected_text;
  };
  const Case cases[] = {
      {"blank output",
       {{"stdout", "   "}},
       "Salesforce CLI returned no JSON (exit code 0, timed out: false)"},
      {"empty output with exit code",
       {{"exitCode", 3}},
       "Salesforce CLI returned no JSON (exit code 3, timed out: false)"},
      {"warning before the document",
       {{"stdout", "Warning: update available\n{\"status\":0}"}},
       "Salesforce CLI returned malformed JSON (exit code 0, timed out: false)"},
      {"two documents",
       {{"stdout", "{} {}"}, {"exitCode", 1}},
       "Salesforce CLI returned malformed JSON (exit code 1, timed out: false)"},
      {"a NUL byte after the document",
       {{"stdout", std::string("{\"status\":0}\0trailing", 21)}},
       "Salesforce CLI returned malformed JSON (exit code 0, timed out: false)"},
  };
  for (const Case& c : cases) {
    // Each case's rule gains the words "version", so it matches the one command the test runs.
    Json rule = c.answer;
    rule["words"] = {"version"};
    FakeSfScenario scenario{{{"rules", {rule}}}};
    FlagProbe probe;
    const auto result =
        gateway_for(scenario)->run_json_command({"version"}, std::nullopt, kTimeout, probe);
    EXPECT_EQ(error_text(result), c.expected_text) << c.name;
  }
}

// A malformed-output error carries stdout and stderr with secrets redacted. After "accessToken=",
// the rest of that line (", more" included) becomes a quoted [REDACTED]. After "refreshToken:",
// only that line's value is replaced and the next line is kept.
TEST(CliGateway, ErrorsCarryRedactedOutput) {
  FakeSfScenario scenario{{{"rules",
                            {{{"words", {"org"}},
                              {"stdout", "Error: accessToken=00Dxx!secret, more\n{"},
                              {"stderr", "refreshToken: 5Aep861secret\nnext line"},
                              {"exitCode", 1}}}}}};
  FlagProbe probe;
  const auto result =
      gateway_for(scenario)->run_json_command({"org", "display"}, std::nullopt, kTimeout, probe);
  ASSERT_FALSE(result);
  const auto* malformed = std::get_if<process::CliRunError::MalformedJson>(&result.error().value);
  ASSERT_NE(malformed, nullptr);
  EXPECT_EQ(malformed->stdout, "Error: accessToken=\"[REDACTED]\"\n{");
  EXPECT_EQ(malformed->stderr, "refreshToken: \"[REDACTED]\"\nnext line");
  EXPECT_EQ(malformed->exit_code, 1);
  // The error also records a positive line position for the parse failure.
  EXPECT_GT(malformed->line, 0U);
}

// The envelope is parsed from the raw output, so the real token stays usable, while the stored
// stdout and stderr texts are redacted. Values that are not secrets, such as instanceUrl, stay
// unchanged.
TEST(CliGateway, ParsesTheUnredactedAnswerAndRedactsItsTexts) {
  const Json answer = {
      {"status", 0},
      {"result",
       {{"accessToken", "00Dxx!AQ4Asecret"}, {"instanceUrl", "https://acme.my.salesforce.com"}}}};
  FakeSfScenario scenario{{{"rules",
                            {{{"words", {"org", "display"}},
                              {"stdout", answer},
                              {"stderr", "sfdxAuthUrl=force://x:y@z"}}}}}};
  FlagProbe probe;
  const auto result =
      gateway_for(scenario)->run_json_command({"org", "display"}, std::nullopt, kTimeout, probe);
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->envelope().at("result").at("accessToken"), "00Dxx!AQ4Asecret");
  EXPECT_EQ(result->stdout, R"({"status":0,"result":{"accessToken":"[REDACTED]",)"
                            R"("instanceUrl":"https://acme.my.salesforce.com"}})");
  EXPECT_EQ(result->stderr, R"(sfdxAuthUrl="[REDACTED]")");
  EXPECT_THAT(result->stdout + result->stderr, Not(HasSubstr("secret")));
}

// With the system runner, a program path that does not exist fails as ProcessFailure before any
// output exists.
TEST(CliGateway, ProcessThatCannotStartFails) {
  CliGateway gateway{"/nonexistent/quillmark/sf", process::make_system_process_runner()};
  FlagProbe probe;
  const auto result = gateway.run_json_command({"version"}, std::nullopt, kTimeout, probe);
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<process::CliRunError::ProcessFailure>(result.error().value));
  EXPECT_THAT(process::cli_run_error_text(result.error()),
              HasSubstr("Could not start Salesforce CLI process: "));
}

// The child sleeps 5000 ms against a 300 ms timeout and is stopped with exit code -1 and no
// output. The gateway reports this as "no JSON" with timed out: true, not as a separate timeout
// error.
TEST(CliGateway, TimedOutRunWithoutOutputIsNoJson) {
  FakeSfScenario scenario{
      {{"rules", {{{"words", {"version"}}, {"sleepMs", 5000}, {"stdout", "{}"}}}}}};
  FlagProbe probe;
  const auto result = gateway_for(scenario)->run_json_command(
      {"version"}, std::nullopt, std::chrono::milliseconds{300}, probe);
  EXPECT_EQ(error_text(result), "Salesforce CLI returned no JSON (exit code -1, timed out: true)");
}

// The three cases are cancellation before start, after a normal exit, and during the run. Each one
// gives a different text.
TEST(CliGateway, CancellationBeforeAndAfterTheRun) {
  {
    FakeSfScenario scenario{{{"rules", {{{"words", {"version"}}, {"stdout", "{}"}}}}}};
    FlagProbe probe;
    probe.cancelled = true;
    const auto result =
        gateway_for(scenario)->run_json_command({"version"}, std::nullopt, kTimeout, probe);
    EXPECT_EQ(error_text(result), "Salesforce CLI command was cancelled before start");
    // A cancelled first question means the fake program is never called.
    EXPECT_TRUE(scenario.calls().empty());
  }
  {
    // The canned runner never asks the probe, so the gateway's two questions are the only
    // ones: the first says go, the second comes after a normal exit.
    auto runner = std::make_shared<CannedRunner>(
        std::vector<process::ProcessResult>{output(R"({"status":0,"result":{}})")});
    CliGateway gateway{"sf", runner};
    CountdownProbe probe{1};
    const auto result = gateway.run_json_command({"version"}, std::nullopt, kTimeout, probe);
    EXPECT_EQ(error_text(result), "Salesforce CLI command was cancelled");
    EXPECT_EQ(runner->runs().size(), 1U);
  }
  {
    // Cancelled while the child runs: the runner's own error passes through.
    FakeSfScenario scenario{
        {{"rules", {{{"words", {"version"}}, {"sleepMs", 5000}, {"stdout", "{}"}}}}}};
    FlagProbe probe;
    // The canceller flips the shared probe while the child sleeps. The jthread joins at scope end,
    // after the result has been checked.
    std::jthread canceller{[&probe] {
      std::this_thread::sleep_for(std::chrono::milliseconds{300});
      probe.cancelled = true;
    }};
    const auto result =
        gateway_for(scenario)->run_json_command({"version"}, std::nullopt, kTimeout, probe);
    EXPECT_EQ(error_text(result), "Salesforce CLI process was cancelled");
  }
}

// The fake program would answer n 1 and then n 2. The second identical query returning n 1 with a
// single call shows that it came from the cache.
TEST(CliGateway, CacheAnswersRepeatedCleanReadOnlyCommandsWithoutStartingAProcess) {
  FakeSfScenario scenario{
      {{"rules",
        {{{"words", {"data", "query"}},
          {"answers",
           {{{"stdout", {{"status", 0}, {"result", {{"records", Json::array()}, {"n", 1}}}}}},
            {{"stdout",
              {{"status", 0}, {"result", {{"records", Json::array()}, {"n", 2}}}}}}}}}}}}};
  const auto gateway = gateway_for(scenario, enabled_cache());
  FlagProbe probe;
  const std::vector<std::string> query{"data", "query", "--query", "SELECT Id FROM Account"};
  const auto first = gateway->run_json_command(query, std::nullopt, kTimeout, probe);
  const auto second = gateway->run_json_command(query, std::nullopt, kTimeout, probe);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->envelope(), first->envelope());
  EXPECT_EQ(second->stdout, first->stdout);
  EXPECT_EQ(scenario.calls().size(), 1U);

  // Another working directory is another command.
  const auto elsewhere = gateway->run_json_command(query, scenario.folder(), kTimeout, probe);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->envelope().at("result").at("n"), 2);
  EXPECT_EQ(scenario.calls().size(), 2U);
}

// Each case runs the same command twice with the cache on, and two calls mean nothing was kept.
// Both runs still succeed, since failed envelopes are responses. Status as text, as 0.0, or
// missing is not a clean integer 0. Exit code 1 and extra environment variables also block
// caching.
TEST(CliGateway, CacheNeverHoldsFailuresOrRunsWithExtraEnvironment) {
  struct Case {
    std::string name;
    Json answer;
    process::EnvironmentVariables environment;
  };
  const Case cases[] = {
      {"status 1, exit code 1", {{"stdout", {{"status", 1}}}, {"exitCode", 1}}, {}},
      {"status 0, exit code 1", {{"stdout", {{"status", 0}}}, {"exitCode", 1}}, {}},
      {"status as text", {{"stdout", {{"status", "0"}}}}, {}},
      {"status as fraction", {{"stdout", "{\"status\":0.0}"}}, {}},
      {"no status", {{"stdout", {{"result", 1}}}}, {}},
      {"extra environment", {{"stdout", {{"status", 0}}}}, {{"SF_TEMP_SHOW_SECRETS", "true"}}},
  };
  for (const Case& c : cases) {
    Json rule = c.answer;
    rule["words"] = {"org", "list"};
    FakeSfScenario scenario{{{"rules", {rule}}}};
    const auto gateway = gateway_for(scenario, enabled_cache());
    FlagProbe probe;
    for (int run = 0; run < 2; ++run) {
      EXPECT_TRUE(
          gateway->run_json_command({"org", "list"}, std::nullopt, kTimeout, probe, c.environment))
          << c.name;
    }
    EXPECT_EQ(scenario.calls().size(), 2U) << c.name;
  }
}

// The real CLI's version answer has no status: it is kept when it passes the version check,
// so one compare asks for the version once.
TEST(CliGateway, CacheKeepsAVersionAnswerThatPassesTheVersionCheck) {
  // calls is the number of runs reaching the program over two identical commands: 1 means the
  // first answer was kept.
  struct Case {
    std::string name;
    Json answer;
    std::size_t calls;
  };
  // An answer is kept when it carries a dotted version, either as cliVersion or as result.version,
  // exits 0 and has no failed status. "unknown" fails the version check, as do exit code 1 and
  // status 1.
  const Case cases[] = {
      {"current form", {{"stdout", {{"cliVersion", "@salesforce/cli/2.61.8"}}}}, 1},
      {"wrapped form", {{"stdout", {{"status", 0}, {"result", {{"version", "2.61.8"}}}}}}, 1},
      {"no dotted version", {{"stdout", {{"cliVersion", "unknown"}}}}, 2},
      {"exit code 1", {{"stdout", {{"cliVersion", "2.61.8"}}}, {"exitCode", 1}}, 2},
      {"failed status", {{"stdout", {{"status", 1}, {"cliVersion", "2.61.8"}}}}, 2},
  };
  for (const Case& c : cases) {
    Json rule = c.answer;
    rule["words"] = {"version"};
    FakeSfScenario scenario{{{"rules", {rule}}}};
    const auto gateway = gateway_for(scenario, enabled_cache());
    FlagProbe probe;
    for (int run = 0; run < 2; ++run) {
      EXPECT_TRUE(gateway->run_json_command({"version"}, std::nullopt, kTimeout, probe)) << c.name;
    }
    EXPECT_EQ(scenario.calls().size(), c.calls) << c.name;
  }
}

// The cache key uses the arguments the caller passed, not the ones after --json is appended. The
// run made with an explicit --json is found under that argv, and bare "version" is a different
// key.
TEST(CliGateway, CacheKeyKeepsTheCallersArguments) {
  auto runner = std::make_shared<CannedRunner>(
      std::vector<process::ProcessResult>{output(R"({"status":0,"result":{}})")});
  auto cache = enabled_cache();
  const CliGateway gateway = gateway_with_response_cache(CliGateway{"/opt/sf", runner}, cache);
  FlagProbe probe;
  ASSERT_TRUE(gateway.run_json_command({"version", "--json"}, std::nullopt, kTimeout, probe));
  const std::vector<std::string> with_flag{"version", "--json"};
  const std::vector<std::string> without_flag{"version"};
  EXPECT_TRUE(lookup_cached_cli_response(*cache, "/opt/sf", with_flag, std::nullopt));
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "/opt/sf", without_flag, std::nullopt));
}

// Six threads share one gateway and one probe. Each query differs, and no cache is attached, so
// every thread reaches the program.
TEST(CliGateway, ConcurrentCommandsShareOneGateway) {
  FakeSfScenario scenario{
      {{"rules", {{{"words", {"data", "query"}}, {"stdout", {{"status", 0}}}}}}}};
  const auto gateway = gateway_for(scenario);
  FlagProbe probe;
  std::vector<std::jthread> threads;
  std::atomic<int> successes{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      if (gateway->run_json_command({"data", "query", "--query", std::to_string(i)}, std::nullopt,
                                    kTimeout, probe)) {
        ++successes;
      }
    });
  }
  // Clearing the vector destroys the jthreads, which joins them before the counts are read.
  threads.clear();
  EXPECT_EQ(successes.load(), 6);
  EXPECT_EQ(scenario.calls().size(), 6U);
}

} // namespace
} // namespace quillmark::cli
