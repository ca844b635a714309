// The compare road through the real binary, the pinned Salesforce CLI (QM_SF_BINARY) and two
// simulated orgs whose metadata differs in every way a row can differ: the review's rows against
// a golden file, a component's source, an edit shown in the rows, the way back, the `sf` starts
// of one compare, and the requests that must end without a review and without files left behind.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "workflow_road.h"

namespace quillmark::e2e {
namespace {

using json::Json;

class CompareRoad : public WorkflowRoad {
 protected:
  void start(std::string_view name) { WorkflowRoad::start(name, review_org_fixtures()); }

  const std::vector<std::pair<std::string, Json>> kChoices = {
      {"CustomField", {"Account"}},
      {"ApexClass", {"AccountServiceTest", "Constants", "Formatter"}},
      {"Layout", {"Account-Account Layout"}},
      {"Flow", {"Route_Invoices"}},
  };
};

TEST_F(CompareRoad, ReviewsEveryKindOfDifferenceAndGoesBack) {
  ASSERT_NO_FATAL_FAILURE(start("compare-road"));
  ASSERT_NO_FATAL_FAILURE(choose(kChoices));

  const Json begun =
      server_->request("workflow/compare",
                       {{"currentSelection", kChoices.back().second}, {"layoutMode", "elements"}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const auto states = server_->states_until(
      [](const Json& s) { return is_idle_state(s, "reviewing") || is_state_kind(s, "error"); },
      kRoadStepLimit);
  ASSERT_FALSE(states.empty());
  ASSERT_TRUE(is_state_kind(states.back(), "reviewing")) << states.back().dump();
  // The screen on show is republished with the operation first, then the comparing screen.
  const auto shown = std::find_if(states.begin(), states.end(),
                                  [](const Json& s) { return is_state_kind(s, "comparing"); });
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
  EXPECT_EQ(cli_starts("compare"), 19) << "the count of sf starts of one compare";

  const Json source = server_->request(
      "workflow/componentSource",
      {{"sessionId", session_id}, {"metadataType", "ApexClass"}, {"name", "Formatter"}});
  ASSERT_TRUE(source.contains("result")) << source.dump();
  EXPECT_EQ(source["result"]["sourceText"],
            read_road_file(review_org_fixtures() / "src/metadata/classes/Formatter.cls"));
  EXPECT_EQ(source["result"]["targetText"],
            read_road_file(review_org_fixtures() / "tgt/metadata/classes/Formatter.cls"));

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
  state_where([&](const Json& s) { return is_state_kind(s, "reviewing") && formatter_edited(s); });
  Json clear = key;
  clear["body"] = nullptr;
  EXPECT_EQ(server_->request("workflow/setComponentBody", clear)["result"],
            (Json{{"edited", false}}));
  state_where([&](const Json& s) { return is_state_kind(s, "reviewing") && !formatter_edited(s); });

  // Nothing to come back to from the review itself.
  EXPECT_EQ(operation_id(server_->request("workflow/backToReview")), nullptr);
  ASSERT_TRUE(operation_id(server_->request("workflow/back")).is_number_unsigned());
  const Json selecting = state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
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
  EXPECT_EQ(
      state_where([](const Json& s) { return is_state_kind(s, "selecting"); })["errorMessage"],
      "Select at least one component.");

  const Json unknown_type = server_->request(
      "workflow/selectMetadataType", {{"metadataType", "NoSuchType"}, {"currentSelection", {}}});
  EXPECT_EQ(unknown_type["error"]["code"], -32602) << unknown_type.dump();

  const Json unknown =
      server_->request("workflow/compare", {{"currentSelection", {"NoSuchClass"}}});
  ASSERT_TRUE(operation_id(unknown).is_number_unsigned()) << unknown.dump();
  const Json failed = state_where([](const Json& s) { return is_state_kind(s, "error"); });
  EXPECT_EQ(failed, (Json{{"kind", "error"},
                          {"message", "Salesforce operation failed."},
                          {"details", "Salesforce metadata retrieve for alias 'admin@source.sim' "
                                      "produced no metadata output; Salesforce reported: Entity "
                                      "of type 'ApexClass' named 'NoSuchClass' cannot be found"}}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Cancelled while the source is retrieved: the run stops its `sf` and removes its workspace.
  // Until the org list is loaded again the error screen stays, shown with the running load.
  server_->request("workflow/newComparison");
  ASSERT_FALSE(server_
                   ->states_until([](const Json& s) { return is_idle_state(s, "selecting"); },
                                  kRoadStepLimit)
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
  const auto deadline = std::chrono::steady_clock::now() + kRoadStepLimit;
  while (!retrieving() && std::chrono::steady_clock::now() < deadline) {
    server_->request("workflow/getState");
  }
  ASSERT_TRUE(retrieving());
  EXPECT_EQ(server_->request("workflow/cancel")["result"], (Json{{"cancelled", true}}));
  const Json cancelled = state_where([](const Json& s) { return is_state_kind(s, "error"); });
  EXPECT_EQ(cancelled["message"], "Operation cancelled.");
  // The run removes its workspace once its `sf` has stopped; shutting down waits for it.
  EXPECT_EQ(server_->shut_down(), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

} // namespace
} // namespace quillmark::e2e
