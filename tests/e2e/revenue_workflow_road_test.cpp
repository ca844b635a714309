// A product bundle compared and its constraint model deployed through the real binary, the
// pinned Salesforce CLI (QM_SF_BINARY) and the simulated orgs: the model that tags the chosen
// bundle joins the review, and the deployment packages its definition, then transfers its
// tags, model text and active version into the target.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workflow_road.h"

namespace quillmark::e2e {
namespace {

using json::Json;

Json revenue_road_config() {
  return {{"src", {{"revenueCloud", {{"side", "source"}}}}},
          {"tgt", {{"revenueCloud", {{"side", "target"}}}}}};
}

// The review's row of one component, or null.
Json revenue_review_row(const Json& reviewing, std::string_view type, std::string_view name) {
  for (const Json& row : reviewing["differences"]) {
    if (row["metadataType"] == type && row["name"] == name) {
      return row;
    }
  }
  return nullptr;
}

// The review orgs, reporting the first API version that has the bundle and model documents.
std::filesystem::path revenue_road_fixtures(const std::filesystem::path& root) {
  const std::filesystem::path fixtures = root / "fixtures";
  std::filesystem::remove_all(fixtures);
  std::filesystem::create_directories(fixtures);
  std::filesystem::copy(review_org_fixtures(), fixtures, std::filesystem::copy_options::recursive);
  for (const std::string_view alias : {"src", "tgt"}) {
    const std::filesystem::path settings = fixtures / alias / "org.json";
    Json org = Json::parse(read_road_file(settings));
    org["apiVersion"] = "67.0";
    std::ofstream(settings, std::ios::trunc) << org.dump();
    // The definition behind the model, with the version each org runs as active.
    const std::filesystem::path definitions = fixtures / alias / "metadata/expressionSetDefinition";
    std::filesystem::create_directories(definitions);
    std::ofstream(definitions / "Laptop_Rules.expressionSetDefinition")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<ExpressionSetDefinition xmlns="http://soap.sforce.com/2006/04/metadata">
    <label>Laptop Rules</label>
    <versions>
        <fullName>Laptop_Rules_V1</fullName>
        <status>)"
        << (alias == "src" ? "Inactive" : "Active") << R"(</status>
    </versions>
    <versions>
        <fullName>Laptop_Rules_V2</fullName>
        <status>)"
        << (alias == "src" ? "Active" : "Inactive") << R"(</status>
    </versions>
</ExpressionSetDefinition>
)";
  }
  return fixtures;
}

using RevenueWorkflowRoad = WorkflowRoad;

TEST_F(RevenueWorkflowRoad, ABundlesModelJoinsTheReviewAndDeploysIntoTheTarget) {
  const std::filesystem::path fixtures = revenue_road_fixtures(
      std::filesystem::path(std::getenv("HOME")) / "revenue-workflow-fixtures");
  start("revenue-workflow-road", fixtures, revenue_road_config());
  choose({{"CustomField", Json::array()}, {"ProductBundle", Json::array({"Laptop Pro"})}});
  const Json begun =
      server_->request("workflow/compare", {{"currentSelection", Json::array({"Laptop Pro"})}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  // The bundle's compare reads dozens of records from both orgs: a sanitized build on a loaded
  // machine gets twice the usual step limit.
  const Json reviewing =
      state_where([](const Json& s) { return is_idle_state(s, "reviewing"); }, 2 * kRoadStepLimit);
  ASSERT_EQ(reviewing["kind"], "reviewing") << reviewing.dump(1);
  const Json bundle = revenue_review_row(reviewing, "ProductBundle", "Laptop Pro");
  const Json model = revenue_review_row(reviewing, "ConstraintModel", "Laptop_Rules");
  ASSERT_FALSE(bundle.is_null()) << reviewing.dump(1);
  ASSERT_FALSE(model.is_null()) << "the model that tags the bundle joins: " << reviewing.dump(1);
  EXPECT_EQ(model["metadataDeploy"], "RECORDS");
  EXPECT_EQ(model["summary"], "Definition changed (required by Laptop Pro)");
  // The compare's own starts: the external-key check's queries, which ended in it now and then,
  // are logged under the step that started them.
  EXPECT_EQ(cli_starts("compare"), 56) << Json(cli_runs("compare")).dump(1);

  server_->request("workflow/deploy",
                   {{"selected", {{{"metadataType", "ConstraintModel"}, {"name", "Laptop_Rules"}}}},
                    {"flsMode", "NONE"},
                    {"deployMode", "BEST_EFFORT"}});
  const Json results = state_where([](const Json& s) { return is_idle_state(s, "results"); });
  ASSERT_EQ(results["kind"], "results") << results.dump(1);
  const Json& outcomes = results["summary"]["fieldResults"];
  ASSERT_EQ(outcomes.size(), 1U) << results.dump(1);
  EXPECT_EQ(outcomes[0]["metadataType"], "ConstraintModel");
  EXPECT_EQ(outcomes[0]["status"], "SUCCEEDED");
  EXPECT_EQ(
      outcomes[0]["message"],
      "1 version travels Inactive; 1 active in the target was left out of the package: "
      "Laptop_Rules_V1. Definition Laptop_Rules deployed. Tags: 2 created, 0 already present, "
      "0 without addressee in the target, 0 skipped. CML: 1 written, 1 unchanged, 0 refused. "
      "Activated in the target; Laptop_Rules_V1 deactivated. REST calls in this transfer: 12.");

  // The reviewed orgs confirmed, the target's versions listed, the definition deployed, then
  // the transfer's tags, model text and version switch, one process per call.
  EXPECT_EQ(
      cli_runs("deploy"),
      (std::vector<std::string>{
          "version",
          "org list",
          "data query",
          "version",
          "org list",
          "project deploy start",
          "data query",
          "data query",
          "data query",
          "data query",
          "api request rest /services/data/v67.0/composite/sobjects",
          "data query",
          "api request rest "
          "/services/data/v67.0/sobjects/ExpressionSetDefinitionVersion/<id>/ConstraintModel",
          "api request rest "
          "/services/data/v67.0/sobjects/ExpressionSetDefinitionVersion/<id>/ConstraintModel",
          "api request rest /services/data/v67.0/sobjects/ExpressionSetDefinitionVersion/<id>",
          "data query",
          "api request rest /services/data/v67.0/sobjects/ExpressionSetVersion/<id>",
          "api request rest /services/data/v67.0/sobjects/ExpressionSetVersion/<id>",
      }));

  // What the target received: the definition without the version it runs, every other one
  // Inactive; the tags; V1 switched off before V2 on.
  const std::vector<Json> deploys = org_->journal_entries("tgt", "deploy");
  ASSERT_EQ(deploys.size(), 1U);
  EXPECT_EQ(deploys[0].at("files"),
            Json::array({"expressionSetDefinition/Laptop_Rules.expressionSetDefinition"}));
  const std::string definition =
      Json::parse(read_road_file(org_->description().at("metadata").at("tgt").get<std::string>()))
          .at("expressionSetDefinition/Laptop_Rules.expressionSetDefinition")
          .get<std::string>();
  EXPECT_EQ(definition.find("Laptop_Rules_V1"), std::string::npos) << definition;
  EXPECT_NE(
      definition.find("<fullName>Laptop_Rules_V2</fullName>\n        <status>Inactive</status>"),
      std::string::npos)
      << definition;
  EXPECT_EQ(org_->journal_entries("tgt", "create").size(), 2U) << "the two tags";
  const std::vector<Json> updates = org_->journal_entries("tgt", "update");
  ASSERT_GE(updates.size(), 2U);
  EXPECT_EQ(updates[updates.size() - 2].at("id"), "9QVT00000000001AAA");
  EXPECT_EQ(updates[updates.size() - 2].at("values"), Json({{"IsActive", false}}));
  EXPECT_EQ(updates.back().at("id"), "9QVT00000000002AAA");
  EXPECT_EQ(updates.back().at("values"), Json({{"IsActive", true}}));
  EXPECT_EQ(server_->shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
