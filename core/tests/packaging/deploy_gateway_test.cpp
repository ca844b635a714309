// The deploy gateway's command sequences: the start command per deployment, the one report
// command of a job left in flight, refusals before any command, and run failures.
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "packaging/deploy_gateway.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;
using cli::testing::CannedRunner;
using cli::testing::FlagProbe;
using cli::testing::output;
using Args = std::vector<std::string>;

// Eighteen letters and digits, one of the two lengths the job-id check accepts, so the gateway
// passes it into a report command; the answer builders default to it and the expected commands and
// replies compare against it.
constexpr const char* kJob = "0Af000000000001AAA";
// One requested member, enough to get past the empty-request refusal; the test of that refusal
// passes {} in its place.
const DeployRequest kRequest = {{"ApexClass", "Billing"}};

// A terminal success whose numberComponentsDeployed of 1 is what the component-count checks
// expect; it has no runTestsEnabled, so the reply's second field comes out false.
std::string succeeded(const std::string& id = kJob) {
  return R"({"status":0,"result":{"id":")" + id +
         R"(","status":"Succeeded","done":true,"success":true,"numberComponentsDeployed":1}})";
}

// Status InProgress counts as in flight even with done true, so the gateway must follow this
// answer with a report for the id; the tests pair it with exit code 69.
std::string in_progress(const std::string& id = kJob) {
  return R"({"status":69,"result":{"id":")" + id + R"(","status":"InProgress","done":true}})";
}

// The CannedRunner hands back `answers` in order, and its record of runs is read afterwards, so it
// is shared between the test and the CliGateway under the deploy gateway.
struct Bench {
  explicit Bench(std::vector<process::ProcessResult> answers, CliDeployOptions options = {})
      : runner(std::make_shared<CannedRunner>(std::move(answers))),
        gateway(std::make_shared<const cli::CliGateway>("/opt/sf/bin/sf", runner),
                std::move(options)) {}

  // Source folder /work/p/force-app and working folder /work/p are the same paths that start() and
  // report() build into the expected commands, so a change here must be made there too.
  std::expected<DeployReply, DeployError> deploy(std::string_view alias = "tgt") {
    return gateway.deploy_with_cli("/work/p/force-app", "/work/p", alias, kRequest, probe);
  }

  // The arguments of every command run, without the program.
  std::vector<Args> commands() const {
    // The program path is element 0 of each command; leaving it out keeps the expectations free of
    // /opt/sf/bin/sf.
    std::vector<Args> all;
    for (const auto& run : runner->runs()) {
      all.emplace_back(run.command.begin() + 1, run.command.end());
    }
    return all;
  }

  // It must be declared before gateway, because members are built in declaration order and the
  // gateway's initializer already uses runner.
  std::shared_ptr<CannedRunner> runner;
  CliDeployGateway gateway;
  // FlagProbe is what the gateway polls; the cancel test sets its cancelled flag from another
  // thread.
  FlagProbe probe;
};

// Extra flags go after --json, so start("tgt", {"--dry-run"}) is the ten shared arguments with
// --dry-run as the eleventh.
Args start(std::string_view alias, std::initializer_list<std::string> tail = {}) {
  Args args = {"project",      "deploy",           "start",  "--source-dir", "/work/p/force-app",
               "--target-org", std::string(alias), "--wait", "30",           "--json"};
  args.insert(args.end(), tail);
  return args;
}

// The report names the job and target but no source folder; its target is fixed to "tgt", the
// alias every in-flight case deploys to.
Args report(std::string_view id = kJob) {
  return {"project",      "deploy", "report", "--job-id", std::string(id),
          "--target-org", "tgt",    "--wait", "30",       "--json"};
}

TEST(DeployGateway, StartCommandFollowsTheDeploymentsOptions) {
  struct Case {
    const char* name;
    CliDeployOptions options;
    Args expected;
  };
  // Each deploy mode adds at most one flag, and a test list adds --test-level and one --tests per
  // name after the mode's flag.
  const Case cases[] = {
      {"validate only", deploy_options_for_mode(domain::DeployMode::VALIDATE_ONLY, std::nullopt),
       start("tgt", {"--dry-run"})},
      {"best effort", deploy_options_for_mode(domain::DeployMode::BEST_EFFORT, std::nullopt),
       start("tgt", {"--ignore-errors"})},
      {"all or nothing", deploy_options_for_mode(domain::DeployMode::ALL_OR_NOTHING, std::nullopt),
       start("tgt")},
      {"tests after the flags",
       deploy_options_for_mode(domain::DeployMode::BEST_EFFORT, Args{"A", "B"}),
       start("tgt", {"--ignore-errors", "--test-level", "RunSpecifiedTests", "--tests", "A",
                     "--tests", "B"})},
      // The CLI refuses RunSpecifiedTests without a test, so an empty list names no level.
      {"an empty test list", deploy_options_for_mode(domain::DeployMode::VALIDATE_ONLY, Args{}),
       start("tgt", {"--dry-run"})},
  };
  // A fresh bench per case holds one canned answer, and the command check below demands exactly
  // that one start command.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({output(succeeded())}, c.options);
    auto deployed = bench.deploy();
    ASSERT_TRUE(deployed) << deploy_error_message(deployed.error());
    // The reply is (kJob, false) because succeeded() carries no runTestsEnabled.
    EXPECT_EQ(*deployed, (DeployReply{kJob, false}));
    EXPECT_EQ(bench.commands(), std::vector<Args>{c.expected});
    // The command runs in the project folder /work/p, not in the source folder it deploys.
    EXPECT_EQ(bench.runner->runs().front().working_directory, fs::path("/work/p"));
    // The count of 1 is read from numberComponentsDeployed in succeeded().
    EXPECT_EQ(bench.gateway.deployed_component_count(), 1U);
  }
}

TEST(DeployGateway, RefusesABlankAliasOrAnEmptyRequestBeforeAnyCommand) {
  Bench bench({output(succeeded())});
  // Spaces and a tab alone make a blank alias.
  auto blank = bench.deploy(" \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), DeployError::failed("Target Salesforce alias is blank."));
  // The paths differ from Bench's because the empty request is refused before they are used.
  auto empty = bench.gateway.deploy_with_cli("/p/force-app", "/p", "tgt", {}, bench.probe);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), DeployError::failed(
                               "No Salesforce metadata components were requested for deployment."));
  // Both refusals come before any run, so nothing is recorded and every statistic stays empty.
  EXPECT_TRUE(bench.commands().empty());
  EXPECT_FALSE(bench.gateway.deploy_test_counts());
  EXPECT_FALSE(bench.gateway.deploy_test_failure_text());
  EXPECT_FALSE(bench.gateway.deployed_component_count());

  // Spaces around an alias are the user's: the CLI gets them.
  Bench spaced({output(succeeded())});
  // The alias is checked for blankness but not trimmed: " tgt " reaches the command with its
  // spaces.
  ASSERT_TRUE(spaced.deploy(" tgt "));
  EXPECT_EQ(spaced.commands(), std::vector<Args>{start(" tgt ")});
}

TEST(DeployGateway, AJobLeftInFlightGetsExactlyOneReport) {
  struct Case {
    const char* name;
    std::vector<process::ProcessResult> answers;
    std::vector<Args> commands;
    std::expected<DeployReply, DeployError> expected;
  };
  // Case one: the id has spaces, yet the report gets kJob, so the id is trimmed first. A second
  // in-flight answer ends in an error rather than another report. An id that fails the job-id
  // check ends things before any report. Without an id, the name and message give "Gone: no job".
  const Case cases[] = {
      {"the report finishes it",
       {output(in_progress(" 0Af000000000001AAA "), 69), output(succeeded())},
       {start("tgt"), report()},
       DeployReply{kJob, false}},
      {"in flight twice",
       {output(in_progress(), 69), output(in_progress(), 69)},
       {start("tgt"), report()},
       std::unexpected(
           DeployError::failed("Salesforce deployment job did not reach a terminal state."))},
      {"a report that is not JSON",
       {output(in_progress(), 69), output("Error: socket hang up", 1, "boom\nagain")},
       {start("tgt"), report()},
       std::unexpected(
           DeployError::failed("Salesforce CLI returned malformed or missing JSON. boom again"))},
      {"a job id that could be a flag",
       {output(in_progress("--target-org=prod"), 69)},
       {start("tgt")},
       std::unexpected(DeployError::failed("Salesforce CLI returned a deployment job ID that is "
                                           "not a Salesforce ID: --target-org=prod"))},
      {"not terminal without a job id",
       {output(R"({"status":1,"name":"Gone","message":"no job","result":{"status":"Queued"}})", 1)},
       {start("tgt")},
       std::unexpected(DeployError::failed("Gone: no job"))},
  };
  // Each case checks both the reply and the exact commands, so an extra report or a missing one
  // fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.answers);
    EXPECT_EQ(bench.deploy(), c.expected);
    EXPECT_EQ(bench.commands(), c.commands);
  }
}

TEST(DeployGateway, OnlyTheReportsAnswerIsRecordedAfterAJobInFlight) {
  // The in-flight answer carries 2 tests and 7 components that must be dropped. Only the report's
  // 3 tests and 1 error are kept, and the report is a failure, so no component count is left.
  Bench bench(
      {output(
           R"({"status":69,"result":{"id":"0Af000000000001AAA","done":false,"numberTestsTotal":2,"numberComponentsDeployed":7}})",
           69),
       output(
           R"({"status":1,"result":{"id":"0Af000000000001AAA","status":"Failed","done":true,"numberTestsTotal":3,"numberTestErrors":1,
                 "details":{"runTestResult":{"failures":[{"name":"BillingTest","methodName":"pays","message":"Assertion Failed"}]}}}})",
           1)});
  auto deployed = bench.deploy();
  ASSERT_FALSE(deployed);
  // The test failures go to no member, so the rejection list is empty.
  EXPECT_EQ(deployed.error(), (DeployError{DeployError::TargetRejected{
                                  "Apex test failures: BillingTest.pays: Assertion Failed", {}}}));
  EXPECT_EQ(bench.gateway.deploy_test_counts(), (DeployTestCounts{3, 1}));
  EXPECT_EQ(bench.gateway.deploy_test_failure_text(),
            "Apex test failures: BillingTest.pays: Assertion Failed");
  EXPECT_FALSE(bench.gateway.deployed_component_count());
}

TEST(DeployGateway, RunFailuresBecomeTheirSentences) {
  struct Case {
    const char* name;
    process::ProcessResult answer;
    std::string expected;
  };
  // The comparison is a prefix check because "not started" ends with the system's error text,
  // which is not fixed. Stderr is trimmed and flattened, as "Deploying...\n" shows.
  const Case cases[] = {
      {"timed out with empty output", output("", -1, "", true),
       "Salesforce CLI timed out with no recoverable job."},
      {"timed out with a detail", output("", -1, "Deploying...\n", true),
       "Salesforce CLI timed out with no recoverable job. Deploying..."},
      {"garbage", output("<html>oops</html>", 0),
       "Salesforce CLI returned malformed or missing "
       "JSON. <html>oops</html>"},
      {"not started",
       std::unexpected(process::CliRunError{process::CliRunError::ProcessFailure{
           "Salesforce CLI process could not be started",
           std::make_error_code(std::errc::no_such_file_or_directory)}}),
       "Could not run Salesforce CLI. "},
      {"cancelled",
       std::unexpected(process::CliRunError{process::CliRunError::Cancelled{"cancelled"}}),
       "Salesforce metadata deployment was cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({c.answer});
    auto deployed = bench.deploy();
    ASSERT_FALSE(deployed);
    EXPECT_TRUE(deploy_error_message(deployed.error()).starts_with(c.expected))
        << deploy_error_message(deployed.error());
    // No case leads to a report, because none yields a job id.
    EXPECT_EQ(bench.commands().size(), 1U);
    EXPECT_FALSE(bench.gateway.deployed_component_count());
  }
}

TEST(DeployGateway, FoldersGoToTheCliAbsoluteAndNormalised) {
  Bench bench({output(succeeded())});
  // Relative folders with . and .. are resolved against the current folder.
  ASSERT_TRUE(
      bench.gateway.deploy_with_cli("p/./a/../force-app", "p/x/..", "tgt", kRequest, bench.probe));
  const fs::path here = fs::current_path();
  // Index 4 is the value after --source-dir, once the program is left out.
  EXPECT_EQ(bench.commands().front()[4], (here / "p" / "force-app").string());
  EXPECT_EQ(bench.runner->runs().front().working_directory, here / "p");
  // A .. above the root stays at the root, and the trailing slash is dropped: /a/b/../../../c/./d/
  // gives /c/d.
  EXPECT_EQ(absolute_normal_path("/a/b/../../../c/./d/"), fs::path("/c/d"));
}

// The real child process: fake sf hangs with a grandchild in its group, or answers garbage.
class FakeSfDeploy : public ::testing::Test {
 protected:
  // The scenario whose start command gives `answer`.
  void answer_start_with(nlohmann::ordered_json answer) {
    // The words pick the rule that matches the start command. emplace replaces any earlier
    // scenario, so each retry of the timeout loop starts afresh.
    answer["words"] = {"project", "deploy", "start"};
    scenario.emplace(nlohmann::ordered_json{{"rules", nlohmann::ordered_json::array({answer})}});
  }

  // A new gateway is built on each call with the given timeout, using fake sf and the scenario's
  // runner; answer_start_with must come first, since scenario is dereferenced here.
  std::expected<DeployReply, DeployError> deploy(std::chrono::seconds timeout, FlagProbe& probe) {
    CliDeployOptions options;
    options.timeout = timeout;
    CliDeployGateway gateway(std::make_shared<const cli::CliGateway>(
                                 cli::testing::fake_sf_program(), scenario->runner()),
                             options);
    return gateway.deploy_with_cli(scenario->folder() / "force-app", scenario->folder(), "tgt",
                                   kRequest, probe);
  }

  // This file is where the tests look for the grandchild's pid; its existence is their sign that
  // the grandchild has started.
  fs::path grandchild_pid_file() const { return scenario->folder() / "grandchild.pid"; }

  // The grandchild fake sf left in its process group must be gone.
  void expect_group_stopped() {
    // ASSERT stops the check if the pid file is missing or unreadable.
    std::ifstream pid_file(grandchild_pid_file());
    pid_t grandchild = 0;
    ASSERT_TRUE(pid_file >> grandchild);
    // Signal 0 only tests whether the process exists. The loop waits up to 100 times 50 ms, five
    // seconds, for it to go.
    for (int i = 0; i < 100 && ::kill(grandchild, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(::kill(grandchild, 0), 0) << "grandchild " << grandchild << " still runs";
  }

  // Empty until answer_start_with builds it.
  std::optional<cli::testing::FakeSfScenario> scenario;
};

TEST_F(FakeSfDeploy, ATimeOutStopsTheProcessGroup) {
  // A loaded machine may not start fake sf and its grandchild before the limit runs out; the run
  // is then tried again with twice the limit, so that the stopped group is one that had started.
  for (std::chrono::seconds limit{3};; limit *= 2) {
    answer_start_with({{"sleepMs", 30000}, {"grandchildSleepSeconds", 60}, {"stderr", "x"}});
    FlagProbe probe;
    const auto started = std::chrono::steady_clock::now();
    auto deployed = deploy(limit, probe);
    // The run must end within 17 seconds of its limit, which bounds how long stopping the group
    // may take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit + std::chrono::seconds(17));
    ASSERT_FALSE(deployed);
    EXPECT_EQ(deploy_error_message(deployed.error()),
              "Salesforce CLI timed out with no recoverable job.");
    if (fs::exists(grandchild_pid_file()) || limit >= std::chrono::seconds(24)) {
      break;
    }
  }
  expect_group_stopped();
  // Only one command is recorded: a timeout without a job id leads to no report.
  EXPECT_EQ(scenario->calls().size(), 1U);
}

TEST_F(FakeSfDeploy, ACancelStopsTheProcessGroup) {
  answer_start_with({{"sleepMs", 30000}, {"grandchildSleepSeconds", 60}});
  FlagProbe probe;
  // Cancels once fake sf has started its grandchild, so the whole group must be stopped.
  std::jthread canceller([&, pid_file = grandchild_pid_file()](const std::stop_token& stop) {
    while (!stop.stop_requested() && !fs::exists(pid_file)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    probe.cancelled = true;
  });
  auto deployed = deploy(std::chrono::seconds(60), probe);
  // This ends the wait if the deploy returned before any pid file appeared; the thread then sets
  // the flag and is joined at scope end.
  canceller.request_stop();
  ASSERT_FALSE(deployed);
  EXPECT_EQ(deployed.error(), DeployError::failed("Salesforce metadata deployment was cancelled."));
  expect_group_stopped();
}

TEST_F(FakeSfDeploy, GarbageOnStandardOutputIsMalformedJson) {
  // Standard output stops partway through the JSON. The error message takes stderr with its
  // newline trimmed.
  answer_start_with({{"stdout", "{\"status\":0,\"result\":"}, {"stderr", "Warning: x\n"}});
  FlagProbe probe;
  auto deployed = deploy(std::chrono::seconds(60), probe);
  ASSERT_FALSE(deployed);
  EXPECT_EQ(deploy_error_message(deployed.error()),
            "Salesforce CLI returned malformed or missing JSON. Warning: x");
}

} // namespace
} // namespace quillmark::packaging
