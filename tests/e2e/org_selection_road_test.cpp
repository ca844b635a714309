// The road from the org list to the components of a source, through the real binary with the
// fake sf first on PATH: operation ids answered at once, the state notifications in order with
// their exact members, remembered endpoints, a CLI failure on the error screen, and cancel.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "server_session.h"
#include "state_reading.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Reads the whole file as bytes. A file that does not exist gives an empty string rather than an
// error, so a missing memory file fails the comparison below with a readable difference.
std::string org_selection_road_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, so a scenario file or the memory file under data/tideloom can
// be written before its folder exists; an existing file is overwritten.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The complete member list of a selecting state, compared against member_names both after the
// first load and after a type listing, so an added or dropped member fails both roads.
const Strings kSelectingMembers = {
    "kind",        "orgs",       "source",   "target",       "metadataTypes", "metadataCategories",
    "currentType", "components", "manifest", "errorMessage", "importSummary", "orgPreparation",
    "externalKeys"};

// One user's machine: a bin folder whose `sf` is the fake, its scenario, a private HOME with
// its data folder, and a workspace.
class Machine {
 public:
  // Everything lives in a folder named after the test under the real HOME, so the tests do not
  // share scenarios, call logs or remembered endpoints.
  explicit Machine(std::string_view name, const Json& rules)
      : root_(fs::path(std::getenv("HOME")) / name) {
    // Removing the folder first keeps an earlier run's calls.jsonl and memory file out of sf_calls
    // and out of the restore road.
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    // The link is named sf, so a PATH lookup starting in this bin folder reaches the fake instead
    // of any installed CLI.
    fs::create_symlink(test_support::built_program(QM_FAKE_SF_BINARY), root_ / "bin" / "sf");
    write_file(root_ / "scenario" / "version.json",
               org_selection_road_read_file(test_support::source_root() /
                                            "tests/sim_org/fixtures/cli_envelopes/version.json"));
    write_file(root_ / "scenario" / "org_list.json",
               org_selection_road_read_file(test_support::source_root() /
                                            "core/tests/cli/fixtures/org_list_mixed.json"));
    // The fake reads its rules from a JSON object under the key "rules", next to the stdoutFile
    // fixtures copied beside it.
    write_file(root_ / "scenario" / "scenario.json", Json{{"rules", rules}}.dump());
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "workspace");
  }

  // The server is started with XDG_DATA_HOME set to root/data, so this is where its remembered
  // source and target should appear.
  fs::path memory_file() const { return root_ / "data" / "tideloom" / "last-endpoints.json"; }

  // Each line of calls.jsonl holds one call whose args are joined by single spaces, e.g.
  // ["version", "--json"] becomes "version --json". Before the fake has logged anything, the file
  // is absent and the list is empty, which the polling loops rely on.
  Strings sf_calls() const {
    Strings calls;
    std::ifstream in(root_ / "scenario" / "calls.jsonl");
    for (std::string line; std::getline(in, line);) {
      std::string words;
      const Json call = Json::parse(line);
      for (const Json& arg : call["args"]) {
        // Checking for an empty buffer first keeps a leading space off the first word.
        words += (words.empty() ? "" : " ") + arg.get<std::string>();
      }
      calls.push_back(words);
    }
    return calls;
  }

  // A started and initialised server.
  std::unique_ptr<ServerSession> start() const {
    // PATH gets bin prepended so sf resolves to the fake. HOME and XDG_DATA_HOME point into the
    // machine so nothing reaches the user's real folders. FAKE_SF_SCENARIO tells the fake where
    // its rules are and where to log calls.
    auto session = std::make_unique<ServerSession>(std::map<std::string, std::string>{
        {"PATH", (root_ / "bin").string() + ":" + std::getenv("PATH")},
        {"HOME", (root_ / "home").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"FAKE_SF_SCENARIO", (root_ / "scenario").string()},
    });
    // The initialize request sends protocol version 41, the machine's workspace as root, and
    // logging turned off.
    const Json answer =
        session->request("initialize", {{"protocolVersion", 41},
                                        {"workspaceRoot", (root_ / "workspace").string()},
                                        {"capabilities", {{"log", "off"}}}});
    // An EXPECT rather than an ASSERT, since this helper returns a value; a wrong version is
    // recorded but the session is still handed back.
    EXPECT_EQ(answer["result"]["serverVersion"], "0.1.4") << answer.dump();
    return session;
  }

 private:
  // The machine's own folder: it holds bin, scenario, home, data and workspace.
  fs::path root_;
};

// These rules answer beta's ApexClass listing with Zeta before Alpha, and beta's EntityDefinition
// query with Account and Invoice__c. The FieldDefinition rule must stay last, because the
// hung-key-check road puts its sleep on rules.back().
Json standard_rules() {
  return Json::parse(R"([
    {"words": ["version"], "stdoutFile": "version.json"},
    {"words": ["org", "list", "metadata"], "flags": {"--metadata-type": "ApexClass", "--target-org": "beta"},
     "stdout": {"status": 0, "result": [{"fullName": "Zeta", "namespacePrefix": ""}, {"fullName": "Alpha"}]}},
    {"words": ["org", "list"], "stdoutFile": "org_list.json"},
    {"words": ["data", "query"], "query": "FROM\\s+EntityDefinition", "flags": {"--target-org": "beta"},
     "stdout": {"status": 0, "result": {"done": true, "totalSize": 2, "records": [
       {"QualifiedApiName": "Account", "Label": "Account", "NamespacePrefix": null, "IsCustomizable": true},
       {"QualifiedApiName": "Invoice__c", "Label": "Invoice", "NamespacePrefix": null, "IsCustomizable": true}]}}},
    {"words": ["data", "query"], "query": "FieldDefinition",
     "stdout": {"status": 0, "result": {"done": true, "totalSize": 0, "records": []}}}
  ])");
}

// Reads the kind from a state notification, whose screen sits under "state".
bool is_kind(const Json& state, std::string_view kind) {
  return state["state"]["kind"] == kind;
}

TEST(OrgSelectionRoad, LoadsOrgsSelectsEndpointsAndRemembersThem) {
  const Machine machine("e2e-org-road", standard_rules());
  auto server = machine.start();

  // Before any request, the server reports the loadingOrgs screen with no other members.
  EXPECT_EQ(server->request("workflow/getState")["result"],
            Json::parse(R"({"state":{"kind":"loadingOrgs"}})"));

  const Json loaded = server->request("workflow/loadOrgs");
  ASSERT_TRUE(operation_id(loaded).is_number_unsigned()) << loaded.dump();
  // The id is kept to check the busy screens' activeOperation and to compare against the id that
  // newComparison gets.
  const std::uint64_t load_id = operation_id(loaded).get<std::uint64_t>();
  auto states = server->states_until([](const Json& s) { return is_kind(s, "selecting"); });
  ASSERT_FALSE(states.empty());
  // The busy screen names the running operation; the list arrives with none running.
  for (std::size_t i = 0; i + 1 < states.size(); ++i) {
    EXPECT_EQ(states[i]["state"]["kind"], "loadingOrgs");
    EXPECT_EQ(states[i]["state"]["activeOperation"],
              (Json{{"operationId", load_id}, {"kind", "loadOrgs"}}));
  }
  const Json& selecting = states.back()["state"];
  EXPECT_EQ(member_names(selecting), kSelectingMembers);
  EXPECT_EQ(aliases(selecting["orgs"]),
            (Strings{"Alpha", "alpha", "alpha ", "beta", "hub", "uat"}));
  // In this sorted order, index 3 is beta; an org entry carries exactly alias, username and orgId.
  EXPECT_EQ(member_names(selecting["orgs"][3]), (Strings{"alias", "username", "orgId"}));
  EXPECT_EQ(selecting["source"], nullptr);
  EXPECT_EQ(selecting["target"], nullptr);
  EXPECT_EQ(selecting["currentType"], "CustomField");
  EXPECT_EQ(selecting["components"], Json::array());
  EXPECT_EQ(selecting["errorMessage"], nullptr);
  EXPECT_EQ(selecting["externalKeys"], nullptr);

  // A new comparison starts a fresh operation, and its id must be larger than the load's id.
  const Json renewed = server->request("workflow/newComparison");
  ASSERT_TRUE(operation_id(renewed).is_number_unsigned());
  EXPECT_GT(operation_id(renewed).get<std::uint64_t>(), load_id);
  server->states_until([](const Json& s) { return is_kind(s, "selecting"); });

  const Json source = server->request("workflow/selectSource",
                                      {{"endpoint", {{"kind", "org"}, {"alias", "beta"}}}});
  ASSERT_TRUE(operation_id(source).is_number_unsigned()) << source.dump();
  // The road waits until the source's components arrive. The busy screen is searched for among the
  // notifications collected on the way.
  states = server->states_until(
      [](const Json& s) { return is_kind(s, "selecting") && !s["state"]["components"].empty(); });
  // The running load shows first on the screen it starts from, then on its busy screen.
  const auto busy = std::find_if(states.begin(), states.end(),
                                 [](const Json& s) { return is_kind(s, "loadingComponents"); });
  ASSERT_NE(busy, states.end());
  const Json& loading = (*busy)["state"];
  // The busy screen carries only five members, none of the selection lists.
  EXPECT_EQ(member_names(loading),
            (Strings{"kind", "orgs", "source", "target", "activeOperation"}));
  EXPECT_EQ(loading["activeOperation"]["operationId"], operation_id(source));
  EXPECT_EQ(loading["source"]["alias"], "beta");
  EXPECT_EQ(api_names(states.back()["state"]["components"]), (Strings{"Account", "Invoice__c"}));

  server->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "uat"}}}});
  // The road waits until the key check of the new pair has settled: externalKeys must be neither
  // null nor "checking".
  states = server->states_until([](const Json& s) {
    return is_kind(s, "selecting") && s["state"]["target"] != nullptr &&
           s["state"]["externalKeys"] != nullptr && s["state"]["externalKeys"] != "checking";
  });
  EXPECT_EQ(states.back()["state"]["target"]["alias"], "uat");
  EXPECT_EQ(states.back()["state"]["source"]["alias"], "beta");
  EXPECT_EQ(server->shut_down(), 0);

  // After shutdown, the memory file holds both endpoints as a single JSON line with version 1 and
  // a trailing newline.
  EXPECT_EQ(
      org_selection_road_read_file(machine.memory_file()),
      R"({"v":1,"source":{"kind":"org","alias":"beta"},"target":{"kind":"org","alias":"uat"}})"
      "\n");
}

TEST(OrgSelectionRoad, RestoresTheRememberedEndpointsAndListsATypeOfTheSource) {
  const Machine machine("e2e-restore-road", standard_rules());
  // Written without a trailing newline before the server starts, so the restore has to read this
  // file rather than one the server wrote.
  write_file(
      machine.memory_file(),
      R"({"v":1,"source":{"kind":"org","alias":"beta"},"target":{"kind":"org","alias":"uat"}})");
  auto server = machine.start();

  // loadOrgs alone restores beta and uat and lists the source's components, with no select
  // requests.
  ASSERT_TRUE(operation_id(server->request("workflow/loadOrgs")).is_number_unsigned());
  auto states = server->states_until(
      [](const Json& s) { return is_kind(s, "selecting") && !s["state"]["components"].empty(); });
  const Json& restored = states.back()["state"];
  EXPECT_EQ(restored["source"]["alias"], "beta");
  EXPECT_EQ(restored["target"]["alias"], "uat");
  EXPECT_EQ(api_names(restored["components"]), (Strings{"Account", "Invoice__c"}));

  const Json typed =
      server->request("workflow/selectMetadataType",
                      {{"metadataType", "ApexClass"}, {"currentSelection", Json::array()}});
  ASSERT_TRUE(operation_id(typed).is_number_unsigned()) << typed.dump();
  const std::uint64_t list_id = operation_id(typed).get<std::uint64_t>();
  // The external-key check of the restored pair runs on its own worker and may settle before or
  // after the listing; wait for both so the screen compared below is the final one.
  states = server->states_until([](const Json& s) {
    // The road waits for the ApexClass listing to finish and for the key check to settle, since
    // either can finish last.
    return is_kind(s, "selecting") && s["state"]["currentType"] == "ApexClass" &&
           !s["state"].contains("activeOperation") && s["state"]["externalKeys"] != "checking";
  });
  bool saw_busy = false;
  for (const Json& state : states) {
    if (is_kind(state, "loadingComponents")) {
      saw_busy = true;
      EXPECT_EQ(state["state"]["activeOperation"],
                (Json{{"operationId", list_id}, {"kind", "loadComponents"}}));
    }
  }
  EXPECT_TRUE(saw_busy);
  const Json& listed = states.back()["state"];
  EXPECT_EQ(member_names(listed), kSelectingMembers);
  EXPECT_EQ(
      listed["components"],
      Json::parse(R"([{"apiName":"Alpha","label":"Alpha"},{"apiName":"Zeta","label":"Zeta"}])"));

  // Back leads from a review only; on the selection screen it is refused and nothing changes.
  EXPECT_EQ(operation_id(server->request("workflow/back")), nullptr);
  EXPECT_EQ(server->request("workflow/getState")["result"]["state"], listed);
  EXPECT_EQ(server->shut_down(), 0);

  // The log is read after shutdown. The listing must have run with the type and org flags plus
  // --json.
  const Strings calls = machine.sf_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "org list metadata --metadata-type ApexClass --target-org beta --json"),
            calls.end())
      << ::testing::PrintToString(calls);
}

TEST(OrgSelectionRoad, ShowsAFailedCliCommandOnTheErrorScreen) {
  // org list exits with code 1 and an error envelope. The server turns the envelope's name and
  // message into the CLI details at the end of the error text.
  const Machine machine("e2e-failed-org-list", Json::parse(R"([
    {"words": ["version"], "stdoutFile": "version.json"},
    {"words": ["org", "list"], "exitCode": 1,
     "stdout": {"status": 1, "name": "AuthInfoReadError", "message": "The org store could not be read.", "exitCode": 1}}
  ])"));
  auto server = machine.start();
  ASSERT_TRUE(operation_id(server->request("workflow/loadOrgs")).is_number_unsigned());
  const auto states = server->states_until([](const Json& s) { return is_kind(s, "error"); });
  const Json& error = states.back()["state"];
  // The error screen carries only kind, message and details.
  EXPECT_EQ(member_names(error), (Strings{"kind", "message", "details"}));
  EXPECT_EQ(error["message"], "Salesforce operation failed.");
  EXPECT_EQ(error["details"],
            "Salesforce CLI org catalog command failed (exit code 1, status 1, timed out: false). "
            "Run 'sf org list --json' to verify local org authentication, then retry. CLI "
            "details: AuthInfoReadError: The org store could not be read.");
  EXPECT_EQ(server->shut_down(), 0);
}

TEST(OrgSelectionRoad, CancelsOnlyTheCurrentOperation) {
  // The first version call sleeps 20 s and the second answers at once, so only the first load
  // hangs.
  const Machine machine("e2e-cancel", Json::parse(R"([
    {"words": ["version"], "answers": [{"stdoutFile": "version.json", "sleepMs": 20000},
                                       {"stdoutFile": "version.json"}]},
    {"words": ["org", "list"], "stdoutFile": "org_list.json"}
  ])"));
  auto server = machine.start();
  const Json loaded = server->request("workflow/loadOrgs");
  ASSERT_TRUE(operation_id(loaded).is_number_unsigned());
  const std::uint64_t id = operation_id(loaded).get<std::uint64_t>();
  // Cancelled only once its sf runs, so the next load gets the quick answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms, for up to 10 s, until the fake has logged its first call.
  while (machine.sf_calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only the version call is logged, so the load is blocked inside the slow answer when the cancel
  // arrives.
  ASSERT_EQ(machine.sf_calls(), Strings{"version --json"});

  // An id that names no running operation is answered with cancelled false; the real id is
  // answered with true.
  EXPECT_EQ(server->request("workflow/cancel", {{"operationId", id + 7}})["result"],
            Json::parse(R"({"cancelled":false})"));
  EXPECT_EQ(server->request("workflow/cancel", {{"operationId", id}})["result"],
            Json::parse(R"({"cancelled":true})"));
  // The 10 s bound is shorter than the 20 s sleep, so reaching a screen without activeOperation
  // shows the cancel stopped the run.
  const auto states = server->states_until(
      [](const Json& s) {
        return !is_kind(s, "loadingOrgs") || !s["state"].contains("activeOperation");
      },
      std::chrono::seconds(10));
  EXPECT_FALSE(states.back()["state"].contains("activeOperation")) << states.back().dump();

  // The cancelled run stopped its sf at once; a new load gets its list.
  ASSERT_TRUE(operation_id(server->request("workflow/loadOrgs")).is_number_unsigned());
  const auto reloaded = server->states_until([](const Json& s) { return is_kind(s, "selecting"); });
  // The second load gets the quick version answer and the six orgs of the mixed fixture.
  EXPECT_EQ(reloaded.back()["state"]["orgs"].size(), 6u);
  EXPECT_EQ(server->shut_down(), 0);
}

TEST(OrgSelectionRoad, ShutdownStopsAHungExternalKeyCheck) {
  Json rules = standard_rules();
  // rules.back() is the FieldDefinition rule, so the key check's field query hangs for 600 s.
  rules.back()["sleepMs"] = 600'000; // the field listing of the key check never answers
  const Machine machine("e2e-hung-key-check", rules);
  auto server = machine.start();
  ASSERT_TRUE(operation_id(server->request("workflow/loadOrgs")).is_number_unsigned());
  server->states_until([](const Json& s) { return is_kind(s, "selecting"); });
  server->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "uat"}}}});
  server->request("workflow/selectSource", {{"endpoint", {{"kind", "org"}, {"alias", "beta"}}}});
  // The road polls the call log for up to 20 s until the key check's field query has started, so
  // shutdown meets a running sf.
  const auto querying_fields = [&] {
    const Strings calls = machine.sf_calls();
    return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.find("FROM FieldDefinition") != std::string::npos;
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!querying_fields() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(querying_fields()) << ::testing::PrintToString(machine.sf_calls());

  // The check's sf is stopped like any cancelled run: about a second, not the query's time-out;
  // the bound leaves a loaded machine room.
  const auto started = std::chrono::steady_clock::now();
  // The request may wait up to 30 s, but the shutdown must finish within 15 s, far below the
  // query's 600 s sleep.
  const Json answer = server->request("shutdown", Json::object(), std::chrono::seconds(30));
  EXPECT_EQ(answer["result"], Json::object()) << answer.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

} // namespace
} // namespace quillmark::e2e
