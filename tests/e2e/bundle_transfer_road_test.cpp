// A product bundle deployed as records through the real binary, the pinned Salesforce CLI
// (QM_SF_BINARY) and the simulated orgs, into a target with planted faults
// (tests/sim_org/simorg/bundle_target.py): the health check shows its findings, the user fixes
// the fixable one (the fix checks again), then deploys; the results show the bundle's row and
// the target's journal shows what it received. Each step's `sf` starts are pinned.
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
using ::testing::HasSubstr;

// The review orgs, reporting the first API version that has the bundle documents.
std::filesystem::path bundle_transfer_road_fixtures(const std::filesystem::path& root) {
  const std::filesystem::path fixtures = root / "fixtures";
  std::filesystem::remove_all(fixtures);
  std::filesystem::create_directories(fixtures);
  std::filesystem::copy(review_org_fixtures(), fixtures, std::filesystem::copy_options::recursive);
  for (const std::string_view alias : {"src", "tgt"}) {
    const std::filesystem::path settings = fixtures / alias / "org.json";
    Json org = Json::parse(read_road_file(settings));
    org["apiVersion"] = "67.0";
    std::ofstream(settings, std::ios::trunc) << org.dump();
  }
  return fixtures;
}

// Kit whole in the source, and with its faults planted in the target.
Json bundle_transfer_road_config() {
  return {{"src", {{"bundleTransfer", {{"role", "source"}}}}},
          {"tgt", {{"bundleTransfer", {{"role", "target"}}}}}};
}

// Each finding of the screen as "kind object 'label' fixable".
std::vector<std::string> bundle_road_findings(const Json& health) {
  std::vector<std::string> out;
  for (const Json& finding : health["findings"]) {
    out.push_back(finding["kind"].get<std::string>() + " " + finding["object"].get<std::string>() +
                  " '" + finding["label"].get<std::string>() + "'" +
                  (finding["fixable"].get<bool>() ? " fixable" : ""));
  }
  return out;
}

std::vector<std::string> bundle_road_sobjects(const std::vector<Json>& entries) {
  std::vector<std::string> out;
  for (const Json& entry : entries) {
    out.push_back(entry.value("sobject", std::string("?")));
  }
  return out;
}

using BundleTransferRoad = WorkflowRoad;

TEST_F(BundleTransferRoad, FindingsFixRecheckAndDeployOfAPlantedTarget) {
  const std::filesystem::path fixtures = bundle_transfer_road_fixtures(
      std::filesystem::path(std::getenv("HOME")) / "bundle-transfer-road-fixtures");
  start("bundle-transfer-road", fixtures, bundle_transfer_road_config());
  choose({{"CustomField", Json::array()}, {"ProductBundle", Json::array({"Kit"})}});
  const Json begun =
      server_->request("workflow/compare", {{"currentSelection", Json::array({"Kit"})}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const Json reviewing = state_where([](const Json& s) { return is_idle_state(s, "reviewing"); });
  ASSERT_EQ(reviewing["differences"].size(), 1U) << reviewing.dump(1);
  const Json& kit = reviewing["differences"][0];
  EXPECT_EQ(kit["metadataType"], "ProductBundle");
  EXPECT_EQ(kit["name"], "Kit");
  EXPECT_EQ(kit["metadataDeploy"], "RECORDS");
  EXPECT_EQ(kit["canDeploy"], true);
  // The compare's own starts: the external-key check's queries, which ended in it now and then,
  // are logged under the step that started them.
  EXPECT_EQ(cli_starts("compare"), 34) << Json(cli_runs("compare")).dump(1);

  // The deploy checks the target first and stops on what it found: 12 describes, 3 reference-data
  // reads, one read per object in each org, 5 reads by key value and the tag count of the
  // fixable copy.
  server_->request("workflow/deploy",
                   {{"selected", {{{"metadataType", "ProductBundle"}, {"name", "Kit"}}}},
                    {"flsMode", "NONE"},
                    {"deployMode", "BEST_EFFORT"}});
  const Json health = state_where([](const Json& s) { return is_idle_state(s, "targetHealth"); });
  ASSERT_EQ(health["kind"], "targetHealth") << health.dump(1);
  EXPECT_EQ(bundle_road_findings(health),
            (std::vector<std::string>{
                "unfixable Product2 'Product2 Frame'",
                "unfixable ProductRelatedComponent 'ProductRelatedComponent Wheel in group Parts "
                "of Kit' fixable",
                "duplicate PricebookEntry 'PricebookEntry Kit in Standard Price Book'",
                "missingCatalog ProductSellingModel 'product selling model Term Monthly'"}));
  EXPECT_EQ(health["fixable"], true);
  EXPECT_EQ(health["dependents"], 1);
  EXPECT_EQ(health["targetBaseUrl"], org_->description()["instanceUrl"]) << "links to the target";
  EXPECT_EQ(health["findings"][2]["recordIds"].size(), 2U) << "both duplicates can be opened";
  EXPECT_THAT(health["findings"][1]["fix"].get<std::string>(),
              HasSubstr("1 constraint model tag in the target addresses it"));
  EXPECT_EQ(cli_starts("checkTargetHealth"), 12 + 3 + 6 + 6 + 5 + 1)
      << Json(cli_runs("checkTargetHealth")).dump(1);
  EXPECT_TRUE(org_->journal_entries("tgt", "delete").empty());

  // The fix deletes the broken copy in one request and checks again: the rest stays.
  const Json fix_begun = server_->request("workflow/confirmTargetHealth",
                                          {{"action", "fix"}, {"findings", Json::array({1})}});
  ASSERT_TRUE(operation_id(fix_begun).is_number_unsigned()) << fix_begun.dump();
  const Json rechecked = state_where([](const Json& s) {
    return is_idle_state(s, "targetHealth") && s["state"]["findings"].size() == 3;
  });
  EXPECT_EQ(bundle_road_findings(rechecked),
            (std::vector<std::string>{
                "unfixable Product2 'Product2 Frame'",
                "duplicate PricebookEntry 'PricebookEntry Kit in Standard Price Book'",
                "missingCatalog ProductSellingModel 'product selling model Term Monthly'"}));
  EXPECT_EQ(rechecked["fixable"], false);
  EXPECT_EQ(rechecked["fixRefusals"], Json::array());
  EXPECT_EQ(cli_starts("fixTargetHealth"), 1 + 12 + 3 + 6 + 6 + 5)
      << Json(cli_runs("fixTargetHealth")).dump(1);
  const std::vector<Json> deletes = org_->journal_entries("tgt", "delete");
  ASSERT_EQ(deletes.size(), 1U);
  EXPECT_EQ(deletes[0]["sobject"], "ProductRelatedComponent");

  // Deployed as things stand: the orgs confirmed, the transfer's reads, then one save per step
  // with records to send (stamps on the classification, products and group; creates of the
  // components and the option); no package deploy, as the bundle is all there is.
  server_->request("workflow/confirmTargetHealth", {{"action", "deploy"}});
  const Json results = state_where([](const Json& s) { return is_idle_state(s, "results"); });
  ASSERT_EQ(results["kind"], "results") << results.dump(1);
  const Json& rows = results["summary"]["fieldResults"];
  ASSERT_EQ(rows.size(), 1U) << results.dump(1);
  EXPECT_EQ(rows[0]["metadataType"], "ProductBundle");
  EXPECT_EQ(rows[0]["name"], "Kit");
  EXPECT_EQ(rows[0]["status"], "FAILED");
  const std::string message = rows[0]["message"].get<std::string>();
  for (const std::string_view part :
       {"ProductClassification: 1 updated", "Product2: 3 updated",
        "ProductComponentGroup: 1 updated", "ProductRelatedComponent: 2 created",
        "ProductSellingModelOption: 1 created", "failed 4: Product2 Frame (not sent:",
        "ProductRelatedComponent Frame in group Parts of Kit (Product2 Frame was not created)",
        "ProductSellingModelOption Kit / Term Monthly (no product selling model named Term "
        "Monthly in the target)",
        "REST calls in this transfer: 5"}) {
    EXPECT_THAT(message, HasSubstr(part));
  }
  const std::string details = results["summary"]["sanitizedDetails"].get<std::string>();
  EXPECT_THAT(details, HasSubstr("\nTarget fix: ProductRelatedComponent: 1 deleted.\n"
                                 "Target health check: deployed without fixing 3 findings."));
  EXPECT_EQ(cli_starts("deploy"), 2 + 12 + 3 + 6 + 6 + 5 + 5 + 2)
      << Json(cli_runs("deploy")).dump(1);
  // 142 (or 143) processes for the whole road.

  // The target afterwards: Wheel's component created anew in its group without the broken
  // selling model, Bell's created with the target's One Time; the option One Time; nothing else.
  EXPECT_TRUE(org_->journal_entries("tgt", "deploy").empty());
  const std::vector<Json> creates = org_->journal_entries("tgt", "create");
  ASSERT_EQ(bundle_road_sobjects(creates),
            (std::vector<std::string>{"ProductRelatedComponent", "ProductRelatedComponent",
                                      "ProductSellingModelOption"}));
  const Json& bell = creates[0]["record"];
  const Json& wheel = creates[1]["record"];
  EXPECT_EQ(wheel["Quantity"], "2");
  EXPECT_TRUE(wheel.contains("ProductComponentGroupId"));
  EXPECT_FALSE(wheel.contains("ChildSellingModelId")) << wheel.dump();
  EXPECT_EQ(bell["ChildSellingModelId"], creates[2]["record"]["ProductSellingModelId"])
      << "both name the target's One Time";
  EXPECT_NE(wheel["Id"], deletes[0]["id"]);
  EXPECT_EQ(server_->shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
