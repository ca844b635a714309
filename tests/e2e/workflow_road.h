// The fixture of the roads that drive the real binary through the workflow against the simulated
// orgs with the pinned Salesforce CLI (QM_SF_BINARY): the server in the simulator's environment,
// the waits for published states, the choice of components before a compare, golden files, and
// what the session log and the temporary folders show afterwards.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "pinned_sf.h"
#include "server_session.h"
#include "simulated_org.h"
#include "state_reading.h"

namespace quillmark::e2e {

// Every `sf` run costs seconds, many more when the suite runs many programs at once; a compare
// starts up to nineteen.
inline constexpr auto kRoadStepLimit = std::chrono::seconds(600);

inline std::string read_road_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool is_state_kind(const json::Json& state, std::string_view kind) {
  return state["state"]["kind"] == kind;
}

// The screen of that kind with no operation running on it.
inline bool is_idle_state(const json::Json& state, std::string_view kind) {
  return is_state_kind(state, kind) && !state["state"].contains("activeOperation");
}

inline std::filesystem::path review_org_fixtures() {
  return test_support::source_root() / "tests/sim_org/fixtures/review_orgs";
}

// Compares `actual` with the text of a golden file, or rewrites the file when QM_UPDATE_GOLDEN=1.
inline void expect_golden_text(const std::string& actual, const std::filesystem::path& golden) {
  const char* update = std::getenv("QM_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden))
      << golden << " is missing; run with QM_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, read_road_file(golden)) << golden;
}

// Compares with the golden JSON file, or rewrites it when QM_UPDATE_GOLDEN=1.
inline void expect_golden(const json::Json& actual, const std::filesystem::path& golden) {
  const char* update = std::getenv("QM_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual.dump(2) << "\n";
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden))
      << golden << " is missing; run with QM_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, json::Json::parse(read_road_file(golden))) << actual.dump(2);
}

class WorkflowRoad : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_PINNED_SF(); }

  // An empty folder $HOME/<name> for the road; the server and simulator of an earlier start in
  // the same test are stopped first.
  void fresh_root(std::string_view name) {
    server_.reset();
    org_.reset();
    root_ = std::filesystem::path(std::getenv("HOME")) / name;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(workspace());
    std::filesystem::create_directories(temp_parent());
  }

  // Starts the simulated orgs of `fixtures` (set up by `config` unless it is null) and the server,
  // and initializes it with detailed logging.
  void start_server(const std::filesystem::path& fixtures,
                    const json::Json& config = json::Json()) {
    auto org = SimulatedOrg::start(root_ / "sim", config, fixtures);
    ASSERT_TRUE(org) << org.error();
    org_ = std::move(*org);
    std::map<std::string, std::string> environment = org_->environment();
    environment["PATH"] =
        std::filesystem::path(std::getenv("QM_SF_BINARY")).parent_path().string() + ":" +
        std::getenv("PATH");
    if (!path_front_.empty()) {
      environment["PATH"] = path_front_.string() + ":" + environment["PATH"];
    }
    environment["TMPDIR"] = temp_parent().string();
    environment.insert(extra_environment_.begin(), extra_environment_.end());
    server_ = std::make_unique<ServerSession>(environment);
    const json::Json answer = server_->request(
        "initialize", {{"protocolVersion", 41},
                       {"workspaceRoot", workspace().string()},
                       {"capabilities", {{"log", "detailed"}, {"progress", true}}}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
  }

  void start(std::string_view name, const std::filesystem::path& fixtures,
             const json::Json& config = json::Json()) {
    fresh_root(name);
    start_server(fixtures, config);
  }

  std::filesystem::path workspace() const { return root_ / "workspace"; }
  std::filesystem::path temp_parent() const { return root_ / "tmp"; }

  // The states published until one satisfies `done`; the error screen ends the wait early.
  json::Json state_where(const std::function<bool(const json::Json&)>& done,
                         std::chrono::milliseconds limit = kRoadStepLimit) {
    auto states = server_->states_until(
        [&](const json::Json& s) { return done(s) || is_state_kind(s, "error"); }, limit);
    if (states.empty()) {
      ADD_FAILURE() << "no state arrived";
      return json::Json();
    }
    EXPECT_TRUE(done(states.back())) << "ended on " << states.back().dump();
    return states.back()["state"];
  }

  // Loads the orgs, chooses src and tgt, and ticks `choices` type by type (the first type is the
  // one on screen, custom fields); the last type's names stay unsent for the compare request.
  void choose(const std::vector<std::pair<std::string, json::Json>>& choices) {
    ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
    state_where([](const json::Json& s) { return is_idle_state(s, "selecting"); });
    server_->request("workflow/selectSource", {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
    state_where([](const json::Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["source"] != nullptr &&
             !s["state"]["components"].empty();
    });
    // The external-key check the pair of orgs starts runs a query in each org beside the
    // workflow; waiting for its answer keeps those queries out of the next step's `sf` count.
    server_->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "tgt"}}}});
    state_where([](const json::Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["target"] != nullptr &&
             s["state"]["externalKeys"] != nullptr && s["state"]["externalKeys"] != "checking";
    });
    for (std::size_t i = 0; i + 1 < choices.size(); ++i) {
      const std::string& next = choices[i + 1].first;
      server_->request("workflow/selectMetadataType",
                       {{"metadataType", next}, {"currentSelection", choices[i].second}});
      state_where([&](const json::Json& s) {
        return is_idle_state(s, "selecting") && s["state"]["currentType"] == next;
      });
    }
  }

  // The session log's records, read while the server still runs (the log is flushed per line).
  std::vector<json::Json> log_records() const {
    std::vector<json::Json> records;
    for (const auto& entry :
         std::filesystem::directory_iterator(workspace() / "tideloom" / "logs")) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        records.push_back(json::Json::parse(line));
      }
    }
    return records;
  }

  // The `sf` runs logged under the operations of `kind` ("compare", "deploy", ...), each by its
  // command ("org list", "project deploy start", ...), in the order they ended.
  std::vector<std::string> cli_runs(std::string_view kind) const {
    const std::vector<json::Json> records = log_records();
    std::set<std::uint64_t> operations;
    for (const json::Json& record : records) {
      if (record["event"] == "operationStarted" && record["kind"] == kind) {
        operations.insert(record["op"].get<std::uint64_t>());
      }
    }
    std::vector<std::string> runs;
    for (const json::Json& record : records) {
      if (record["event"] == "cli" && operations.contains(record["op"].get<std::uint64_t>())) {
        runs.push_back(record["command"].get<std::string>());
      }
    }
    return runs;
  }

  int cli_starts(std::string_view kind) const { return static_cast<int>(cli_runs(kind).size()); }

  // What the runs left in the temporary folder and under the workspace root.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const std::filesystem::path& parent : {temp_parent(), workspace() / "tideloom"}) {
      for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        if (entry.path().filename() != "logs") {
          found.push_back(entry.path().string());
        }
      }
    }
    return found;
  }

  std::filesystem::path root_;
  // Set before `start` for variables the server (and every `sf` it runs) gets beside the
  // simulator's.
  std::map<std::string, std::string> extra_environment_;
  // Set before `start` for a folder the server searches first for its programs (a wrapper that
  // counts the runs of one, say).
  std::filesystem::path path_front_;
  std::unique_ptr<SimulatedOrg> org_;
  std::unique_ptr<ServerSession> server_;
};

} // namespace quillmark::e2e
