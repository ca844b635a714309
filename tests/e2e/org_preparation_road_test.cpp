// The org preparation through the real binary, the pinned Salesforce CLI and the simulated orgs:
// an inspect, an apply that creates and fills the external-ID field in both orgs, a re-inspect
// that finds both prepared, the failures an apply reports per object, and a cancel.
#include <chrono>
#include <iostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workflow_road.h"

namespace quillmark::e2e {
namespace {

using json::Json;

std::filesystem::path preparation_fixtures() {
  return test_support::source_root() / "tests/sim_org/fixtures/prep_orgs";
}

std::filesystem::path preparation_golden(std::string_view name) {
  return test_support::source_root() / "tests/e2e/fixtures/org_preparation" / name;
}

class OrgPreparationRoad : public WorkflowRoad {
 protected:
  // Loads the orgs, chooses src and tgt and waits until their key check has answered, so that
  // no check runs beside what the test counts.
  void choose_org_pair() {
    ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
    state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
    server_->request("workflow/selectSource", {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
    state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["source"] != nullptr;
    });
    server_->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "tgt"}}}});
    wait_for_key_check();
  }

  Json wait_for_key_check() {
    return state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["target"] != nullptr &&
             s["state"]["externalKeys"] != nullptr && s["state"]["externalKeys"] != "checking";
    });
  }

  // Runs one preparation request to its published plan; the wall time goes to `seconds`.
  Json prepare(std::string_view method, bool applied, double& seconds) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(operation_id(server_->request(method)).is_number_unsigned());
    // An apply starts about a hundred `sf` processes, more than a common road step.
    const Json state = state_where(
        [applied](const Json& s) {
          return is_idle_state(s, "selecting") && s["state"]["orgPreparation"].is_object() &&
                 s["state"]["orgPreparation"]["applied"] == applied;
        },
        3 * kRoadStepLimit);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return state;
  }

  // The `sf` starts of every preparation so far.
  int preparation_starts() const { return cli_starts("prepareOrgs"); }

  std::string key_written(std::string_view alias, std::string_view object, std::string_view id,
                          std::string_view field) const {
    for (const Json& update : org_->journal_entries(alias, "update")) {
      if (update["sobject"] == object && update["id"] == id && update["values"].contains(field)) {
        return update["values"][std::string(field)].get<std::string>();
      }
    }
    return "<none>";
  }
};

TEST_F(OrgPreparationRoad, InspectsBothOrgsThroughTheRealCli) {
  ASSERT_NO_FATAL_FAILURE(start("org-preparation-road", preparation_fixtures()));
  ASSERT_NO_FATAL_FAILURE(choose_org_pair());

  double inspect_seconds = 0;
  const Json inspected = prepare("workflow/inspectOrgPreparation", false, inspect_seconds);
  expect_golden(inspected["orgPreparation"], preparation_golden("inspect.json"));
  // 33 describes in each org and one count per side of the five objects keyed in both.
  EXPECT_EQ(preparation_starts(), 76);
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "no workspace stays behind";
  std::cout << "org preparation wall time: inspect " << inspect_seconds << " s\n";
  EXPECT_EQ(server_->shut_down(), 0);
}

TEST_F(OrgPreparationRoad, AppliesAndFindsBothOrgsPrepared) {
  ASSERT_NO_FATAL_FAILURE(start("org-preparation-apply-road", preparation_fixtures()));
  ASSERT_NO_FATAL_FAILURE(choose_org_pair());

  double apply_seconds = 0;
  const Json applied = prepare("workflow/applyOrgPreparation", true, apply_seconds);
  expect_golden(applied["orgPreparation"], preparation_golden("apply.json"));
  // The plan (76); per org the Profile (org list, user, Profile listing) and one field
  // deployment; one Id query per object keyed in both orgs; one bulk upsert per object with
  // records to key (five in the source, three in the target).
  EXPECT_EQ(preparation_starts(), 76 + 2 * 4 + 2 * 5 + 8);
  // The key status is checked anew, although the pair did not change.
  state_where([](const Json& s) {
    return is_state_kind(s, "selecting") && s["state"]["externalKeys"] == "checking";
  });
  wait_for_key_check();

  // Each record's key is its Id reversed, in our field or in the shared one.
  EXPECT_EQ(key_written("src", "CostBook", "0hc5g00000Cb1AAAAA", "TideloomExternalId__c"),
            "AAAAA1bC00000g5ch0");
  EXPECT_EQ(key_written("tgt", "CostBook", "0hc5g00000Cb9AAAAA", "TideloomExternalId__c"),
            "AAAAA9bC00000g5ch0");
  EXPECT_EQ(key_written("src", "Pricebook2", "01s5g00000Pb2AAAAA", "ErpKey__c"),
            "AAAAA2bP00000g5s10");

  double reinspect_seconds = 0;
  const Json reinspected = prepare("workflow/inspectOrgPreparation", false, reinspect_seconds);
  EXPECT_EQ(reinspected["orgPreparation"]["summary"],
            "Both orgs are already prepared. Nothing to change.");
  EXPECT_EQ(reinspected["orgPreparation"]["hasWork"], false);
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "no workspace stays behind";
  std::cout << "org preparation wall times: apply " << apply_seconds << " s, re-inspect "
            << reinspect_seconds << " s\n";
  EXPECT_EQ(server_->shut_down(), 0);
}

TEST_F(OrgPreparationRoad, ACancelEndsOnTheSelectionScreen) {
  ASSERT_NO_FATAL_FAILURE(start("org-preparation-road-cancel", preparation_fixtures()));
  ASSERT_NO_FATAL_FAILURE(choose_org_pair());
  const Json begun = operation_id(server_->request("workflow/applyOrgPreparation"));
  ASSERT_TRUE(begun.is_number_unsigned());
  EXPECT_EQ(server_->request("workflow/cancel", {{"operationId", begun}})["result"],
            (Json{{"cancelled", true}}));
  const Json state = state_where([](const Json& s) {
    return is_idle_state(s, "selecting") && s["state"]["errorMessage"].is_string();
  });
  EXPECT_EQ(state["errorMessage"], "Preparing the orgs was cancelled.");
  EXPECT_EQ(state["orgPreparation"], nullptr);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(server_->shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
