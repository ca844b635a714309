// fake_sf driven as a child process, as quillmark's tests will drive it in place of sf.
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_sf_child.h"

namespace fake_sf_tests {
namespace {

using Json = nlohmann::ordered_json;

// Reads calls.jsonl from the scenario folder and parses each line as one JSON object, in file
// order. A line that is not valid JSON makes Json::parse throw, which fails the calling test.
std::vector<Json> call_log(const TempFolder& scenario) {
  std::vector<Json> lines;
  std::istringstream text(scenario.read("calls.jsonl"));
  for (std::string line; std::getline(text, line);) {
    lines.push_back(Json::parse(line));
  }
  return lines;
}

// Runs in the scenario folder, and FAKE_SF_SCENARIO is the only variable added. Tests that need
// another working directory or more variables change the returned ChildRun before running it.
ChildRun in_scenario(const TempFolder& scenario, std::vector<std::string> args) {
  return {std::move(args), scenario.path(), {{"FAKE_SF_SCENARIO", scenario.path().string()}}};
}

// The exact stdout expected when no rule matches: a one-line JSON envelope with status 1 and
// exitCode 1, the space-joined arguments put into the message unescaped, and a trailing line feed.
// For example, {"list","org"} gives ..."message":"fake sf: no rule matches list
// org","exitCode":1}.
std::string no_rule_envelope(const std::string& command) {
  return R"({"status":1,"name":"FakeSfNoRule","message":"fake sf: no rule matches )" + command +
         R"(","exitCode":1})"
         "\n";
}

// Rules are expected to be tried in order. So "org list metadata" stands before "org list", and
// the two "data query" and two "api request rest" rules each put the narrower rule first and the
// catch-all after it. An object stdout is expected back serialised on one line with a line feed.
constexpr const char* kMatchingScenario = R"({"rules": [
  {"words": ["org", "list", "metadata"], "stdout": "metadata listing"},
  {"words": ["org", "list"], "stdout": "org list"},
  {"words": ["data", "query"], "query": "FROM\\s+ApexClass\\b", "stdout": "apex classes"},
  {"words": ["data", "query"], "flags": {"--target-org": "src"}, "stdout": "any query on src"},
  {"words": ["api", "request", "rest"], "path": "^/services/data/v[0-9.]+/composite/",
   "flags": {"--method": "POST"}, "stdout": "composite post"},
  {"words": ["api", "request", "rest"], "stdout": "other rest"},
  {"words": ["project", "retrieve", "start"], "stdout": {"status": 0, "result": {"files": []}},
   "stderr": "Warning: something\n"},
  {"words": ["sobject", "describe"], "stdoutFile": "answers/describe.json"},
  {"words": ["org", "display"], "stdout": "partial", "stderr": "broken\n", "exitCode": 3}
]})";

// Each case runs a fresh child against the same scenario and compares stdout, stderr and exit code
// exactly. The cases cover word prefixes, the query pattern, flag conditions, the REST path
// pattern, object and file answers, and a nonzero exit.
TEST(FakeSfTest, MatchesRulesInOrderAndGivesTheirCannedAnswer) {
  TempFolder scenario;
  scenario.write("scenario.json", kMatchingScenario);
  scenario.write("answers/describe.json", "{\"status\":0,\"result\":{\"name\":\"Account\"}}\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_code;
  };
  // The ApexClass query on dst matches the pattern rule without any flag. PATCH on the composite
  // path fails the --method condition and so falls to "other rest", as does a POST whose path
  // misses the composite pattern.
  const std::vector<Case> cases = {
      {{"org", "list", "--json"}, "org list", "", 0},
      {{"org", "list", "metadata", "--metadata-type", "ApexClass"}, "metadata listing", "", 0},
      // Words are a contiguous prefix: too few words, or the right words elsewhere, miss.
      {{"org"}, no_rule_envelope("org"), "", 1},
      {{"list", "org"}, no_rule_envelope("list org"), "", 1},
      {{"data", "query", "--query", "SELECT Id FROM ApexClass", "--target-org", "dst"},
       "apex classes",
       "",
       0},
      // The pattern's word boundary keeps ApexClassMember out; the flag rule takes it for src.
      {{"data", "query", "--query", "SELECT Id FROM ApexClassMember", "--target-org", "src"},
       "any query on src",
       "",
       0},
      {{"data", "query", "--query", "SELECT Id FROM Account", "--target-org", "dst"},
       no_rule_envelope("data query --query SELECT Id FROM Account --target-org dst"),
       "",
       1},
      {{"api", "request", "rest", "/services/data/v65.0/composite/sobjects", "--method", "POST"},
       "composite post",
       "",
       0},
      {{"api", "request", "rest", "/services/data/v65.0/composite/sobjects", "--method", "PATCH"},
       "other rest",
       "",
       0},
      {{"api", "request", "rest", "/services/data/v65.0/sobjects/Account", "--method", "POST"},
       "other rest",
       "",
       0},
      {{"project", "retrieve", "start", "--manifest", "package.xml"},
       "{\"status\":0,\"result\":{\"files\":[]}}\n",
       "Warning: something\n",
       0},
      {{"sobject", "describe", "--sobject", "Account"},
       "{\"status\":0,\"result\":{\"name\":\"Account\"}}\n",
       "",
       0},
      {{"org", "display"}, "partial", "broken\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ChildResult result = run_fake_sf(in_scenario(scenario, c.args));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
}

// Two calls share one scenario, so calls.jsonl is expected to hold one line each, in call order.
// The first call runs from a separate work folder with two SF_ variables added; the second matches
// no rule.
TEST(FakeSfTest, LogsArgumentsWorkingDirectorySfEnvironmentAndBodyFile) {
  TempFolder scenario;
  TempFolder work;
  scenario.write("scenario.json", R"({"rules": [{"words": ["api"], "stdout": "{}"}]})");
  work.write("body.json", "{\"Name\":\"Zürich\"}");
  // The test expects the text of the file named after the @ to appear in the log's body field,
  // with its non-ASCII character intact.
  const std::string body_argument = "@" + (work.path() / "body.json").string();
  const std::vector<std::string> rest_args = {
      "api",    "request",     "rest",         "/services/data/v65.0/sobjects/Account",
      "--body", body_argument, "--target-org", "dst"};
  ChildRun run = in_scenario(scenario, rest_args);
  run.cwd = work.path();
  run.env.emplace_back("SF_DISABLE_AUTOUPDATE", "1");
  run.env.emplace_back("SF_SKIP_NEW_VERSION_CHECK", "true");
  run_fake_sf(run);
  run_fake_sf(in_scenario(scenario, {"org", "list"}));

  const std::vector<Json> lines = call_log(scenario);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0]["args"], Json(rest_args));
  EXPECT_EQ(lines[0]["cwd"], work.path().string());
  EXPECT_EQ(lines[0]["env"]["SF_DISABLE_AUTOUPDATE"], "1");
  EXPECT_EQ(lines[0]["env"]["SF_SKIP_NEW_VERSION_CHECK"], "true");
  // Checks that the logged environment holds only names beginning with SF_, not the test process's
  // whole environment.
  for (const auto& [name, value] : lines[0]["env"].items()) {
    EXPECT_TRUE(name.starts_with("SF_")) << name;
  }
  EXPECT_EQ(lines[0]["body"], "{\"Name\":\"Zürich\"}");
  // Both indexes are zero-based: the only rule and its first answer.
  EXPECT_EQ(lines[0]["rule"], 0);
  EXPECT_EQ(lines[0]["answer"], 0);

  EXPECT_EQ(lines[1]["args"], Json({"org", "list"}));
  EXPECT_FALSE(lines[1].contains("body"));
  // With no matching rule, rule and answer are expected as JSON null. No body key is expected
  // because no @ argument was given.
  EXPECT_EQ(lines[1]["rule"], nullptr);
  EXPECT_EQ(lines[1]["answer"], nullptr);
}

// Each rule keeps its own turn count across separate child processes. Calls 0, 1 and 3 (org list)
// give Flaky, second, second, with the last answer repeating. Calls 2 and 4 (data query) give
// first query, then later, unaffected by the org list calls between them.
TEST(FakeSfTest, GivesAnswersInTurnPerRuleAndRepeatsTheLast) {
  TempFolder scenario;
  scenario.write("scenario.json", R"({"rules": [
    {"words": ["org", "list"], "answers": [
      {"stdout": {"status": 1, "name": "Flaky", "message": "try again"}, "exitCode": 1},
      {"stdout": "second"}]},
    {"words": ["data", "query"], "answers": [{"stdout": "first query"}, {"stdout": "later"}]}
  ]})");
  struct Call {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  // The Flaky answer's exitCode 1 is expected as the process exit code, and its object stdout is
  // expected serialised with a line feed.
  const std::vector<Call> calls = {
      {{"org", "list"}, "{\"status\":1,\"name\":\"Flaky\",\"message\":\"try again\"}\n", 1},
      {{"org", "list"}, "second", 0},
      {{"data", "query"}, "first query", 0},
      {{"org", "list"}, "second", 0},
      {{"data", "query"}, "later", 0},
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const ChildResult result = run_fake_sf(in_scenario(scenario, calls[i].args));
    EXPECT_EQ(result.out, calls[i].out);
    EXPECT_EQ(result.exit_code, calls[i].exit_code);
  }
}

// Eight children run at once against one rule with eight answers, each sleeping 20 ms so the calls
// overlap. If two calls took the same turn, one output would repeat and another would be missing,
// so the set would not equal 0 through 7. The log must also have exactly eight lines.
TEST(FakeSfTest, ConcurrentCallsEachTakeTheirOwnTurnAndLogLine) {
  constexpr int kCalls = 8;
  TempFolder scenario;
  Json answers = Json::array();
  for (int i = 0; i < kCalls; ++i) {
    answers.push_back({{"stdout", std::to_string(i)}, {"sleepMs", 20}});
  }
  // The nested braces make "rules" an array holding one object with "words" ["org"] and the eight
  // answers.
  scenario.write("scenario.json",
                 Json{{"rules", {{{"words", {"org"}}, {"answers", answers}}}}}.dump());
  std::vector<std::string> outs(kCalls);
  {
    // The enclosing block ends with each jthread's destructor joining its thread, so every slot of
    // outs is filled before it is read below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kCalls; ++i) {
      // Each thread writes only the slot of outs at its own captured index, so no two threads
      // write the same element.
      threads.emplace_back([&, i] { outs[i] = run_fake_sf(in_scenario(scenario, {"org"})).out; });
    }
  }
  std::set<std::string> expected;
  for (int i = 0; i < kCalls; ++i) {
    expected.insert(std::to_string(i));
  }
  EXPECT_EQ(std::set<std::string>(outs.begin(), outs.end()), expected);
  EXPECT_EQ(call_log(scenario).size(), static_cast<std::size_t>(kCalls));
}

// copyTree names a folder inside the scenario. The test expects its contents copied into the
// child's working directory, overwriting the existing A.cls and adding the meta file, while
// sfdx-project.json, which is absent from the fixture, is left unchanged.
TEST(FakeSfTest, CopiesTheFixtureTreeIntoTheWorkingDirectory) {
  TempFolder scenario;
  TempFolder project;
  scenario.write("scenario.json", R"({"rules": [
    {"words": ["project", "retrieve", "start"], "copyTree": "fixtures/source",
     "stdout": {"status": 0}}]})");
  scenario.write("fixtures/source/force-app/main/default/classes/A.cls", "class A {}");
  scenario.write("fixtures/source/force-app/main/default/classes/A.cls-meta.xml", "<meta/>");
  project.write("sfdx-project.json", "{}");
  project.write("force-app/main/default/classes/A.cls", "old");
  ChildRun run = in_scenario(scenario, {"project", "retrieve", "start"});
  run.cwd = project.path();

  EXPECT_EQ(run_fake_sf(run).exit_code, 0);
  EXPECT_EQ(project.read("force-app/main/default/classes/A.cls"), "class A {}");
  EXPECT_EQ(project.read("force-app/main/default/classes/A.cls-meta.xml"), "<meta/>");
  EXPECT_EQ(project.read("sfdx-project.json"), "{}");
}

// Each malformed scenario gets its own folder. Whatever the flaw, the child is expected to exit 1
// and print an envelope named FakeSfBadScenario whose message contains the given part. For
// example, the misspelt key stdOut is reported as rule 0: unknown key "stdOut".
TEST(FakeSfTest, BadScenariosFailLoudlyWithTheCliErrorEnvelope) {
  struct Case {
    std::string scenario;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"not json", "must be a JSON object with a \"rules\" list"},
      {R"({"rules": [{"words": ["org"], "stdOut": "x"}]})", "rule 0: unknown key \"stdOut\""},
      {R"({"rules": [{"words": "org"}]})", "rule 0: \"words\" has the wrong type"},
      {R"({"rules": [{"query": "("}]})", "rule 0: \"query\" is not a valid pattern"},
      {R"({"rules": [{"answers": []}]})", "rule 0: \"answers\" must be a non-empty list"},
      {R"({"rules": [{"answers": [{}], "exitCode": 1}]})",
       "rule 0: \"exitCode\" belongs inside \"answers\""},
      {R"({"rules": [{"stdout": "a", "stdoutFile": "b"}]})", "give \"stdout\" or \"stdoutFile\""},
      {R"({"rules": [{"stdoutFile": "missing.json"}]})", "cannot read"},
      {R"({"rules": [{"copyTree": "missing"}]})", "cannot copy missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TempFolder scenario;
    scenario.write("scenario.json", c.scenario);
    const ChildResult result = run_fake_sf(in_scenario(scenario, {"org", "list"}));
    EXPECT_EQ(result.exit_code, 1);
    // If stdout is not JSON, Json::parse throws and fails this case.
    const Json envelope = Json::parse(result.out);
    EXPECT_EQ(envelope["status"], 1);
    EXPECT_EQ(envelope["name"], "FakeSfBadScenario");
    EXPECT_EQ(envelope["exitCode"], 1);
    EXPECT_THAT(envelope["message"].get<std::string>(), testing::HasSubstr(c.message_part));
  }
}

TEST(FakeSfTest, WithoutScenarioVariableItFailsWithTheCliErrorEnvelope) {
  TempFolder work;
  // The env list is empty, so FAKE_SF_SCENARIO is not added the way in_scenario adds it, and the
  // child runs in a folder that holds no scenario.
  const ChildResult result = run_fake_sf({{"org", "list"}, work.path(), {}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(Json::parse(result.out)["message"],
            "fake sf: FAKE_SF_SCENARIO names no scenario folder");
}

TEST(FakeSfTest, SleepsBeforeAnswering) {
  TempFolder scenario;
  scenario.write("scenario.json", R"({"rules": [{"sleepMs": 300, "stdout": "late"}]})");
  // The clock starts before the child is launched, so the measured time includes start-up. The
  // check only requires at least 300 ms, so a slow start cannot make it fail.
  const auto start = std::chrono::steady_clock::now();
  const ChildResult result = run_fake_sf(in_scenario(scenario, {"org", "list"}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(result.out, "late");
}

// The first call waits for the second before it answers, however late the second one starts.
TEST(FakeSfTest, AnAnswerWaitsForTheCallsItNames) {
  // The org list answer is expected to be held until two calls have been made: its own and the
  // later org display.
  TempFolder scenario;
  scenario.write("scenario.json", R"({"rules": [
    {"words": ["org", "list"], "afterCalls": 2, "stdout": "first"},
    {"words": ["org", "display"], "stdout": "second"}]})");
  std::optional<ChildResult> first;
  std::atomic<bool> answered = false;
  std::jthread waiting([&] {
    first = run_fake_sf(in_scenario(scenario, {"org", "list"}));
    answered = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits up to 30 s for calls.jsonl to appear, taking that as the sign that the first child has
  // started. The following 300 ms pause then shows that it is waiting rather than merely slow to
  // start.
  while (!std::filesystem::exists(scenario.path() / "calls.jsonl") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // answered is atomic because the waiting thread sets it while this thread reads it.
  EXPECT_FALSE(answered);
  const ChildResult second = run_fake_sf(in_scenario(scenario, {"org", "display"}));
  // join orders the waiting thread's write of first before the reads below.
  waiting.join();
  EXPECT_EQ(second.out, "second");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->out, "first");
}

// The state letter follows the last ") ", found with rfind because the command name in parentheses
// may itself contain ") ". For "1234 (sleep) S ..." the letter is S, so the process is not gone;
// an unreadable file or a missing marker also counts as gone.
bool is_gone(pid_t pid) {
  // The grandchild is reparented, so it may linger briefly as a zombie until its new parent reaps.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto state = text.rfind(") ");
  return !stat || state == std::string::npos || text[state + 2] == 'Z';
}

// The child exits normally but leaves a grandchild that sleeps 30 s and writes its pid to
// grandchild.pid. The test expects that grandchild in the process group numbered by the child's
// pid.
TEST(FakeSfTest, GrandchildOutlivesTheCallInItsProcessGroupUntilTheGroupIsKilled) {
  TempFolder scenario;
  scenario.write("scenario.json", R"({"rules": [{"grandchildSleepSeconds": 30, "stdout": "x"}]})");
  const ChildResult result = run_fake_sf(in_scenario(scenario, {"org", "list"}));
  ASSERT_EQ(result.exit_code, 0);
  const pid_t grandchild = std::stoi(scenario.read("grandchild.pid"));
  ASSERT_FALSE(is_gone(grandchild));
  EXPECT_EQ(::getpgid(grandchild), result.pid);

  // A negative pid makes kill signal every process in group result.pid, which reaches the
  // grandchild even though the child has already exited.
  ASSERT_EQ(::kill(-result.pid, SIGKILL), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms for up to 5 s, because the kill takes effect asynchronously.
  while (!is_gone(grandchild) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(is_gone(grandchild));
}

} // namespace
} // namespace fake_sf_tests
