// The org-selection road through the real Salesforce CLI against the simulated orgs: the binary
// runs the pinned `sf` (QM_SF_BINARY, from tests/sf_cli/install) first on PATH, lists the two
// orgs, lists their components, shows an expired session with the CLI's own words, and never
// lets the orgs' session tokens into its log or its diagnostics.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "pinned_sf.h"
#include "server_session.h"
#include "simulated_org.h"
#include "state_reading.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Every `sf` run costs seconds, more when the suite runs many programs at once.
constexpr auto kCliStepLimit = std::chrono::seconds(90);

std::string real_cli_road_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool real_cli_road_is_kind(const Json& state, std::string_view kind) {
  return state["state"]["kind"] == kind;
}

bool is_idle_selecting(const Json& state) {
  return real_cli_road_is_kind(state, "selecting") && !state["state"].contains("activeOperation");
}

// The state without the two catalogue arrays that every selection screen carries, for messages.
std::string brief(Json state) {
  state["state"].erase("metadataTypes");
  state["state"].erase("metadataCategories");
  return state.dump();
}

// Points standard error at a file while the server is started, so the server (which inherits
// it) writes its diagnostics there; this program's own standard error comes back afterwards.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path& file) : saved_(::dup(STDERR_FILENO)) {
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(target, STDERR_FILENO);
    ::close(target);
  }
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int saved_;
};

// One user's machine: the simulated orgs with the CLI's private HOME, a workspace, and the
// server started with the real `sf` first on PATH.
class RealCliRoad : public ::testing::Test {
 protected:
  void start(std::string_view name, const Json& simulator_config) {
    root_ = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(root_);
    fs::create_directories(root_ / "workspace");
    auto org = SimulatedOrg::start(root_ / "sim", simulator_config);
    ASSERT_TRUE(org) << org.error();
    org_ = std::move(*org);

    std::map<std::string, std::string> environment = org_->environment();
    environment["PATH"] =
        fs::path(std::getenv("QM_SF_BINARY")).parent_path().string() + ":" + std::getenv("PATH");
    {
      const StderrToFile redirect(stderr_file());
      server_ = std::make_unique<ServerSession>(environment);
    }
    const Json answer =
        server_->request("initialize", {{"protocolVersion", 41},
                                        {"workspaceRoot", (root_ / "workspace").string()},
                                        {"capabilities", {{"log", "detailed"}}}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
  }

  void SetUp() override { QM_REQUIRE_PINNED_SF(); }

  // The states published until one satisfies `done`, or until the error screen shows (so a
  // failed step fails the test at once instead of waiting out every later step).
  std::vector<Json> states_until(const std::function<bool(const Json&)>& done) {
    auto states = server_->states_until(
        [&](const Json& s) { return done(s) || real_cli_road_is_kind(s, "error"); }, kCliStepLimit);
    if (!states.empty() && !done(states.back())) {
      ADD_FAILURE() << "ended on " << brief(states.back());
      states.clear();
    }
    return states;
  }

  // Loads the org list and returns the selection screen it ends on.
  Json load_orgs() {
    const Json loaded = server_->request("workflow/loadOrgs");
    EXPECT_TRUE(operation_id(loaded).is_number_unsigned()) << loaded.dump();
    const auto states = states_until(is_idle_selecting);
    return states.empty() ? Json() : states.back()["state"];
  }

  // Ends the server and returns every record of its session log.
  std::vector<Json> shut_down_and_read_log() {
    EXPECT_EQ(server_->shut_down(), 0);
    std::vector<Json> records;
    const fs::path logs = root_ / "workspace" / "tideloom" / "logs";
    for (const auto& entry : fs::directory_iterator(logs)) {
      EXPECT_TRUE(entry.path().filename().string().starts_with("session-")) << entry.path();
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        records.push_back(Json::parse(line));
      }
    }
    return records;
  }

  // The session tokens of both orgs appear nowhere the server wrote: log, diagnostics, messages.
  void expect_no_session_token() {
    std::string written = real_cli_road_read_file(stderr_file());
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "workspace")) {
      if (entry.is_regular_file()) {
        written += real_cli_road_read_file(entry.path());
      }
    }
    for (const Json& notification : server_->notifications()) {
      written += notification.dump();
    }
    for (const std::string alias : {"src", "tgt"}) {
      const std::string token = org_->access_token(alias);
      ASSERT_FALSE(token.empty()) << alias;
      EXPECT_EQ(written.find(token), std::string::npos) << "the session token of " << alias;
    }
  }

  fs::path stderr_file() const { return root_ / "server-stderr.txt"; }

  fs::path root_;
  std::unique_ptr<SimulatedOrg> org_;
  std::unique_ptr<ServerSession> server_;
};

std::vector<Json> events(const std::vector<Json>& records, std::string_view name) {
  std::vector<Json> found;
  for (const Json& record : records) {
    if (record["event"] == name) {
      found.push_back(record);
    }
  }
  return found;
}

TEST_F(RealCliRoad, ListsTheOrgsAndTheComponentsOfTheSource) {
  ASSERT_NO_FATAL_FAILURE(start("real-cli-road", nullptr));

  const Json listed = load_orgs();
  EXPECT_EQ(aliases(listed["orgs"]), (Strings{"src", "tgt"}));
  const Json& simulated = org_->description()["aliases"];
  for (const Json& org : listed["orgs"]) {
    const Json expected = simulated.value(org["alias"].get<std::string>(), Json::object());
    EXPECT_EQ(org, (Json{{"alias", org["alias"]},
                         {"username", expected["username"]},
                         {"orgId", expected["orgId"]}}));
  }
  EXPECT_EQ(listed["source"], nullptr);
  EXPECT_EQ(listed["errorMessage"], nullptr);

  const Json renewed = server_->request("workflow/newComparison");
  ASSERT_TRUE(operation_id(renewed).is_number_unsigned()) << renewed.dump();
  const auto renewed_states = states_until(is_idle_selecting);
  ASSERT_FALSE(renewed_states.empty());
  EXPECT_EQ(aliases(renewed_states.back()["state"]["orgs"]), (Strings{"src", "tgt"}));

  const Json source = server_->request("workflow/selectSource",
                                       {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
  ASSERT_TRUE(operation_id(source).is_number_unsigned()) << source.dump();
  auto states = states_until(is_idle_selecting);
  ASSERT_FALSE(states.empty());
  const Json source_endpoint = {{"alias", "src"},
                                {"username", simulated["src"]["username"]},
                                {"orgId", simulated["src"]["orgId"]},
                                {"kind", "org"}};
  EXPECT_TRUE(std::any_of(states.begin(), states.end(), [&](const Json& s) {
    return real_cli_road_is_kind(s, "loadingComponents") && s["state"]["source"] == source_endpoint;
  }));
  EXPECT_EQ(states.back()["state"]["source"], source_endpoint);
  // The default type lists the customizable objects of the source.
  EXPECT_EQ(states.back()["state"]["currentType"], "CustomField");
  EXPECT_EQ(api_names(states.back()["state"]["components"]),
            (Strings{"Account", "Invoice__c", "Product2"}));

  const Json target = server_->request("workflow/selectTarget",
                                       {{"endpoint", {{"kind", "org"}, {"alias", "tgt"}}}});
  EXPECT_EQ(operation_id(target), nullptr) << target.dump();
  states = states_until([](const Json& s) {
    return is_idle_selecting(s) && s["state"]["target"] != nullptr &&
           s["state"]["externalKeys"] != nullptr && s["state"]["externalKeys"] != "checking";
  });
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["state"]["target"]["alias"], "tgt");
  EXPECT_EQ(states.back()["state"]["source"]["alias"], "src");
  // The simulated target has fields of no Revenue Cloud object, so no object needs a shared key.
  EXPECT_EQ(states.back()["state"]["externalKeys"], "present");

  const Json typed =
      server_->request("workflow/selectMetadataType",
                       {{"metadataType", "ApexClass"}, {"currentSelection", Json::array()}});
  ASSERT_TRUE(operation_id(typed).is_number_unsigned()) << typed.dump();
  states = states_until([](const Json& s) {
    return is_idle_selecting(s) && s["state"]["currentType"] == "ApexClass";
  });
  ASSERT_FALSE(states.empty());
  // The managed ns__Helper stays listed: its name carries the namespace of its package.
  EXPECT_EQ(states.back()["state"]["components"], Json::parse(R"([
    {"apiName": "AccountService", "label": "AccountService"},
    {"apiName": "AccountServiceTest", "label": "AccountServiceTest"},
    {"apiName": "ns__Helper", "label": "ns__Helper"}])"));
  EXPECT_EQ(states.back()["state"]["errorMessage"], nullptr);

  const std::vector<Json> log = shut_down_and_read_log();
  ASSERT_FALSE(events(log, "sessionStarted").empty());
  EXPECT_EQ(events(log, "sessionStarted").front()["level"], "detailed");
  Strings operations;
  for (const Json& started : events(log, "operationStarted")) {
    operations.push_back(started["kind"].get<std::string>());
  }
  EXPECT_EQ(operations, (Strings{"loadOrgs", "loadOrgs", "loadComponents", "loadComponents"}));
  // Each load of the org list checks the CLI first; the two key queries run between the
  // operations, one org after the other.
  Strings commands;
  for (const Json& cli : events(log, "cli")) {
    EXPECT_EQ(cli["outcome"], "ok") << cli.dump();
    commands.push_back(cli["command"].get<std::string>() + " " + cli.value("org", "-"));
  }
  EXPECT_EQ(commands,
            (Strings{"version -", "org list -", "version -", "org list -", "data query src",
                     "data query src", "data query tgt", "org list metadata src"}));
  EXPECT_EQ(events(log, "cli").back()["argv"],
            Json::parse(R"(["org", "list", "metadata", "--metadata-type", "ApexClass",
                            "--target-org", "src", "--json"])"));
  EXPECT_TRUE(events(log, "failure").empty());
  expect_no_session_token();
}

TEST_F(RealCliRoad, ShowsAnExpiredSessionWithTheCliText) {
  ASSERT_NO_FATAL_FAILURE(start("real-cli-expired", Json{{"src", {{"expired", true}}}}));

  // The org list reads only the CLI's own store, so an expired session does not show there.
  EXPECT_EQ(aliases(load_orgs()["orgs"]), (Strings{"src", "tgt"}));

  const Json source = server_->request("workflow/selectSource",
                                       {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
  ASSERT_TRUE(operation_id(source).is_number_unsigned()) << source.dump();
  const auto states = server_->states_until(
      [](const Json& s) { return real_cli_road_is_kind(s, "error"); }, kCliStepLimit);
  ASSERT_FALSE(states.empty());
  const std::string details =
      "Salesforce CLI object catalog command failed (exit code 1, status 1, timed out: false). "
      "Verify the selected Salesforce org is authenticated and retry object loading. CLI "
      "details: INVALID_SESSION_ID: Session expired or invalid";
  EXPECT_EQ(
      states.back()["state"],
      (Json{{"kind", "error"}, {"message", "Salesforce operation failed."}, {"details", details}}));

  const std::vector<Json> log = shut_down_and_read_log();
  const std::vector<Json> failures = events(log, "failure");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.front()["message"], details);
  bool logged_failed_query = false;
  for (const Json& cli : events(log, "cli")) {
    if (cli["command"] == "data query") {
      logged_failed_query = true;
      EXPECT_EQ(cli["org"], "src");
      EXPECT_EQ(cli["exitCode"], 1);
    }
  }
  EXPECT_TRUE(logged_failed_query);
  expect_no_session_token();
}

} // namespace
} // namespace quillmark::e2e
