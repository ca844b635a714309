// The compare road through the real binary, the pinned Salesforce CLI (QM_SF_BINARY) and two
// simulated orgs whose metadata differs in every way a row can differ: the review's rows against
// a golden file, a component's source, an edit shown in the rows, the way back, the `sf` starts
// of one compare, and the requests that must end without a review and without files left behind.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "pinned_sf.h"
#include "server_session.h"
#include "simulated_org.h"
#include "state_reading.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Every `sf` run costs seconds, many more when the suite runs many programs at once; a compare
// starts nineteen.
constexpr auto kCompareStepLimit = std::chrono::seconds(600);

std::string compare_road_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool compare_road_is_kind(const Json& state, std::string_view kind) {
  return state["state"]["kind"] == kind;
}

bool is_idle(const Json& state, std::string_view kind) {
  return compare_road_is_kind(state, kind) && !state["state"].contains("activeOperation");
}

fs::path review_fixtures() {
  return test_support::source_root() / "tests/sim_org/fixtures/review_orgs";
}

// Compares with the golden file, or rewrites it when QM_UPDATE_GOLDEN=1.
void expect_golden(const Json& actual, const fs::path& golden) {
  const char* update = std::getenv("QM_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual.dump(2) << "\n";
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; run with QM_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, Json::parse(compare_road_read_file(golden))) << actual.dump(2);
}

class CompareRoad : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_PINNED_SF(); }

  void start(std::string_view name) {
    root_ = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(root_);
    fs::create_directories(workspace());
    auto org = SimulatedOrg::start(root_ / "sim", nullptr, review_fixtures());
    ASSERT_TRUE(org) << org.error();
    org_ = std::move(*org);
    std::map<std::string, std::string> environment = org_->environment();
    environment["PATH"] =
        fs::path(std::getenv("QM_SF_BINARY")).parent_path().string() + ":" + std::getenv("PATH");
    environment["TMPDIR"] = temp_parent().string();
    fs::create_directories(temp_parent());
    server_ = std::make_unique<ServerSession>(environment);
    const Json answer = server_->request(
        "initialize", {{"protocolVersion", 41},
                       {"workspaceRoot", workspace().string()},
                       {"capabilities", {{"log", "detailed"}, {"progress", true}}}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
  }

  fs::path workspace() const { return root_ / "workspace"; }
  fs::path temp_parent() const { return root_ / "tmp"; }

  // The states published until one satisfies `done`; the error screen ends the wait early.
  Json state_where(const std::function<bool(const Json&)>& done) {
    auto states = server_->states_until(
        [&](const Json& s) { return done(s) || compare_road_is_kind(s, "error"); },
        kCompareStepLimit);
    if (states.empty()) {
      ADD_FAILURE() << "no state arrived";
      return Json();
    }
    EXPECT_TRUE(done(states.back())) << "ended on " << states.back().dump();
    return states.back()["state"];
  }

  // Loads the orgs, chooses src and tgt, and ticks `choices` type by type (the first type is the
  // one on screen, custom fields); the last type's names stay unsent for the compare request.
  void choose(const std::vector<std::pair<std::string, Json>>& choices) {
    ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
    state_where([](const Json& s) { return is_idle(s, "selecting"); });
    server_->request("workflow/selectSource", {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
    state_where([](const Json& s) {
      return is_idle(s, "selecting") && s["state"]["source"] != nullptr &&
             !s["state"]["components"].empty();
    });
    server_->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "tgt"}}}});
    state_where(
        [](const Json& s) { return is_idle(s, "selecting") && s["state"]["target"] != nullptr; });
    for (std::size_t i = 0; i + 1 < choices.size(); ++i) {
      const std::string& next = choices[i + 1].first;
      server_->request("workflow/selectMetadataType",
                       {{"metadataType", next}, {"currentSelection", choices[i].second}});
      state_where([&](const Json& s) {
        return is_idle(s, "selecting") && s["state"]["currentType"] == next;
      });
    }
  }

  // The session log's records, read while the server still runs (the log is flushed per line).
  std::vector<Json> log_records() const {
    std::vector<Json> records;
    for (const auto& entry : fs::directory_iterator(workspace() / "tideloom" / "logs")) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        records.push_back(Json::parse(line));
      }
    }
    return records;
  }

  // The `sf` runs logged under the compare operations.
  int compare_cli_starts() const {
    const std::vector<Json> records = log_records();
    std::set<std::uint64_t> compares;
    for (const Json& record : records) {
      if (record["event"] == "operationStarted" && record["kind"] == "compare") {
        compares.insert(record["op"].get<std::uint64_t>());
      }
    }
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const Json& r) {
      return r["event"] == "cli" && compares.contains(r["op"].get<std::uint64_t>());
    }));
  }

  // What the compare runs left in the temporary folder and under the workspace root.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const fs::path& parent : {temp_parent(), workspace() / "tideloom"}) {
      for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path().filename() != "logs") {
          found.push_back(entry.path().string());
        }
      }
    }
    return found;
  }

  const std::vector<std::pair<std::string, Json>> kChoices = {
      {"CustomField", {"Account"}},
      {"ApexClass", {"AccountServiceTest", "Constants", "Formatter"}},
      {"Layout", {"Account-Account Layout"}},
      {"Flow", {"Route_Invoices"}},
  };

  fs::path root_;
  std::unique_ptr<SimulatedOrg> org_;
  std::unique_ptr<ServerSession> server_;
};

TEST_F(CompareRoad, ReviewsEveryKindOfDifferenceAndGoesBack) {
  ASSERT_NO_FATAL_FAILURE(start("compare-road"));
  ASSERT_NO_FATAL_FAILURE(choose(kChoices));

  const Json begun =
      server_->request("workflow/compare",
                       {{"currentSelection", kChoices.back().second}, {"layoutMode", "elements"}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const auto states = server_->states_until(
      [](const Json& s) { return is_idle(s, "reviewing") || compare_road_is_kind(s, "error"); },
      kCompareStepLimit);
  ASSERT_FALSE(states.empty());
  ASSERT_TRUE(compare_road_is_kind(states.back(), "reviewing")) << states.back().dump();
  // The screen on show is republished with the operation first, then the comparing screen.
  const auto shown = std::find_if(states.begin(), states.end(), [](const Json& s) {
    return compare_road_is_kind(s, "comparing");
  });
  ASSERT_NE(shown, states.end());
  const Json comparing = (*shown)["state"];
  EXPECT_EQ(comparing["activeOperation"]["kind"], "compare");
  EXPECT_EQ(comparing["manifest"]["Flow"], Json::array({"Route_Invoices"})) << comparing.dump();

  Json review = states.back()["state"];
  const std::uint64_t session_id = review["sessionId"].get<std::uint64_t>();
  review.erase("sessionId");
  expect_golden(review,
                test_support::source_root() / "tests/e2e/fixtures/compare_road/review.json");
  // The version check, the org list, the target's object catalogue, the source retrievals of
  // the expansion iterations, the Tooling queries for new components and the target retrieval.
  EXPECT_EQ(compare_cli_starts(), 19) << "the count of sf starts of one compare";

  const Json source = server_->request(
      "workflow/componentSource",
      {{"sessionId", session_id}, {"metadataType", "ApexClass"}, {"name", "Formatter"}});
  ASSERT_TRUE(source.contains("result")) << source.dump();
  EXPECT_EQ(source["result"]["sourceText"],
            compare_road_read_file(review_fixtures() / "src/metadata/classes/Formatter.cls"));
  EXPECT_EQ(source["result"]["targetText"],
            compare_road_read_file(review_fixtures() / "tgt/metadata/classes/Formatter.cls"));

  // An edit shows in the republished rows; clearing it takes the mark away again.
  const Json key = {
      {"sessionId", session_id}, {"metadataType", "ApexClass"}, {"name", "Formatter"}};
  const auto formatter_edited = [](const Json& s) {
    for (const Json& row : s["state"]["differences"]) {
      if (row["name"] == "Formatter") {
        return row["edited"].get<bool>();
      }
    }
    return false;
  };
  // An equal row has nothing to deploy, so it cannot be edited.
  Json unchanged = key;
  unchanged["name"] = "Constants";
  unchanged["body"] = "public with sharing class Constants {}\n";
  EXPECT_EQ(server_->request("workflow/setComponentBody", unchanged)["error"]["code"], -32602);
  Json edit = key;
  edit["body"] = "public with sharing class Formatter {}\n";
  EXPECT_EQ(server_->request("workflow/setComponentBody", edit)["result"],
            (Json{{"edited", true}}));
  state_where(
      [&](const Json& s) { return compare_road_is_kind(s, "reviewing") && formatter_edited(s); });
  Json clear = key;
  clear["body"] = nullptr;
  EXPECT_EQ(server_->request("workflow/setComponentBody", clear)["result"],
            (Json{{"edited", false}}));
  state_where(
      [&](const Json& s) { return compare_road_is_kind(s, "reviewing") && !formatter_edited(s); });

  // Nothing to come back to from the review itself.
  EXPECT_EQ(operation_id(server_->request("workflow/backToReview")), nullptr);
  ASSERT_TRUE(operation_id(server_->request("workflow/back")).is_number_unsigned());
  const Json selecting = state_where([](const Json& s) { return is_idle(s, "selecting"); });
  EXPECT_EQ(selecting["currentType"], "Flow");
  EXPECT_EQ(selecting["manifest"]["Flow"], Json::array({"Route_Invoices"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the reviewed comparison's files are gone";
  const Json stale = server_->request("workflow/componentSource", key);
  EXPECT_EQ(stale["error"]["message"], "There is no active comparison session for this request.")
      << stale.dump();
  EXPECT_EQ(server_->shut_down(), 0);
}

TEST_F(CompareRoad, BadRequestsEndWithoutAReviewAndLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(start("compare-road-bad"));
  ASSERT_NO_FATAL_FAILURE(choose({{"CustomField", Json::array()}, {"ApexClass", Json::array()}}));

  const Json empty = server_->request("workflow/compare", {{"currentSelection", Json::array()}});
  EXPECT_EQ(operation_id(empty), nullptr);
  EXPECT_EQ(state_where(
                [](const Json& s) { return compare_road_is_kind(s, "selecting"); })["errorMessage"],
            "Select at least one component.");

  const Json unknown_type = server_->request(
      "workflow/selectMetadataType", {{"metadataType", "NoSuchType"}, {"currentSelection", {}}});
  EXPECT_EQ(unknown_type["error"]["code"], -32602) << unknown_type.dump();

  const Json unknown =
      server_->request("workflow/compare", {{"currentSelection", {"NoSuchClass"}}});
  ASSERT_TRUE(operation_id(unknown).is_number_unsigned()) << unknown.dump();
  const Json failed = state_where([](const Json& s) { return compare_road_is_kind(s, "error"); });
  EXPECT_EQ(failed, (Json{{"kind", "error"},
                          {"message", "Salesforce operation failed."},
                          {"details", "Salesforce metadata retrieve for alias 'admin@source.sim' "
                                      "produced no metadata output; Salesforce reported: Entity "
                                      "of type 'ApexClass' named 'NoSuchClass' cannot be found"}}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Cancelled while the source is retrieved: the run stops its `sf` and removes its workspace.
  // Until the org list is loaded again the error screen stays, shown with the running load.
  server_->request("workflow/newComparison");
  ASSERT_FALSE(
      server_
          ->states_until([](const Json& s) { return is_idle(s, "selecting"); }, kCompareStepLimit)
          .empty());
  const Json begun =
      server_->request("workflow/compare", {{"currentSelection", {"AccountServiceTest"}}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const auto retrieving = [&] {
    for (const Json& notification : server_->notifications()) {
      if (notification["method"] == "workflow/progress" &&
          notification["params"]["operationId"] == operation_id(begun) &&
          notification["params"]["stage"] == "retrievingMetadata") {
        return true;
      }
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + kCompareStepLimit;
  while (!retrieving() && std::chrono::steady_clock::now() < deadline) {
    server_->request("workflow/getState");
  }
  ASSERT_TRUE(retrieving());
  EXPECT_EQ(server_->request("workflow/cancel")["result"], (Json{{"cancelled", true}}));
  const Json cancelled =
      state_where([](const Json& s) { return compare_road_is_kind(s, "error"); });
  EXPECT_EQ(cancelled["message"], "Operation cancelled.");
  // The run removes its workspace once its `sf` has stopped; shutting down waits for it.
  EXPECT_EQ(server_->shut_down(), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// scripts/demo runs this driver against the same orgs; running it here keeps the demo working.
TEST_F(CompareRoad, TheDemoDriverPrintsTheReview) {
  root_ = fs::path(std::getenv("HOME")) / "compare-road-demo";
  fs::remove_all(root_);
  auto org = SimulatedOrg::start(root_ / "sim", nullptr, review_fixtures());
  ASSERT_TRUE(org) << org.error();
  const std::string command =
      "python3 '" + (test_support::source_root() / "tests/support/demo_driver.py").string() +
      "' --quillmark '" + test_support::built_program(QM_QUILLMARK_BINARY).string() +
      "' --simulator-state '" + (root_ / "sim").string() + "' --sf '" +
      std::getenv("QM_SF_BINARY") + "' --workspace '" + workspace().string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, read);
  }
  EXPECT_EQ(::pclose(pipe), 0) << output;
  for (const char* line : {"src    admin@source.sim", "ApexClass     AccountServiceTest",
                           "The comparison started sf 19 times."}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
  }
}

} // namespace
} // namespace quillmark::e2e
