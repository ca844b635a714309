// The deploy roads of the workflow through the real binary, the pinned Salesforce CLI
// (QM_SF_BINARY) and the simulated orgs: a Best Effort deployment straight from the review, a
// component the target refuses under both modes, an Apex validation with a chosen test that a
// quick deploy sends on, a transfer of field access into a chosen permission set, a cancel while
// the target deploys, and the refusals that keep a deployment from starting. Each road checks
// what the target received and counts the `sf` processes its operations start.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "workflow_road.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

fs::path deploy_road_golden(std::string_view name) {
  return test_support::source_root() / "tests/e2e/fixtures/deploy_road" / name;
}

Json deploy_road_key(std::string_view type, std::string_view name) {
  return {{"metadataType", type}, {"name", name}};
}

// A pre-deploy screen keeps the review's session; the rest of it is compared with its golden.
void expect_pre_deploy_golden(Json screen, const Json& reviewed, std::string_view golden) {
  EXPECT_EQ(screen["sessionId"], reviewed["sessionId"]);
  screen.erase("sessionId");
  expect_golden(screen, deploy_road_golden(golden));
}

// The target org's metadata files as the simulator holds them now: {path: text}.
Json deploy_road_target_files(const SimulatedOrg& org) {
  return Json::parse(read_road_file(org.description().at("metadata").at("tgt").get<std::string>()));
}

// The files and options of every deploy the target received, in order.
std::vector<Json> deploy_road_received(const SimulatedOrg& org) {
  std::vector<Json> deploys;
  for (const Json& deploy : org.journal_entries("tgt", "deploy")) {
    deploys.push_back({{"files", deploy.at("files")}, {"options", deploy.at("options")}});
  }
  return deploys;
}

// The block of one field in an object file, from its name to the end of its element.
std::string deploy_road_field_block(const std::string& object, std::string_view field) {
  const std::size_t name = object.find("<fullName>" + std::string(field) + "</fullName>");
  if (name == std::string::npos) {
    return {};
  }
  return object.substr(name, object.find("</fields>", name) - name);
}

// The processes that run with the simulator's HOME apart from the server itself: the `sf` runs
// the server started and anything they started in turn.
std::vector<std::string> deploy_road_cli_processes(const fs::path& home) {
  const fs::path server = fs::canonical(test_support::built_program(QM_QUILLMARK_BINARY));
  const std::string marker = "HOME=" + home.string();
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == server) {
      continue;
    }
    // A process that ended meanwhile, or a zombie, reads as empty.
    const std::string environment = read_road_file(entry.path() / "environ");
    bool ours = false;
    for (std::size_t start = 0; start < environment.size();) {
      std::size_t end = environment.find('\0', start);
      end = end == std::string::npos ? environment.size() : end;
      ours = ours || std::string_view(environment).substr(start, end - start) == marker;
      start = end + 1;
    }
    if (ours) {
      std::string command = read_road_file(entry.path() / "cmdline");
      std::replace(command.begin(), command.end(), '\0', ' ');
      found.push_back(pid + ": " + command);
    }
  }
  return found;
}

class WorkflowDeployRoad : public WorkflowRoad {
 protected:
  // Compares the components of `names` (custom fields by object, or Apex classes) and waits
  // for the review.
  Json review(std::string_view type, const Json& names) {
    if (type == "CustomField") {
      choose({{"CustomField", names}});
    } else {
      choose({{"CustomField", Json::array()}, {std::string(type), names}});
    }
    const Json begun = server_->request("workflow/compare", {{"currentSelection", names}});
    EXPECT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
    return state_where([](const Json& s) { return is_idle_state(s, "reviewing"); });
  }

  // Sends a request that begins an operation and returns the states published until the
  // screen of `kind` shows with nothing running; the first state is the one the request
  // published. Beginning the operation republishes the screen on show with the operation; the
  // server may skip that notification when the next state follows at once, so it is checked
  // when it came and left out.
  std::vector<Json> walk(std::string_view method, const Json& params, std::string_view kind,
                         Json* begun = nullptr) {
    const Json before = server_->request("workflow/getState")["result"]["state"];
    const Json answer = server_->request(method, params);
    EXPECT_TRUE(operation_id(answer).is_number_unsigned()) << answer.dump();
    if (begun != nullptr) {
      *begun = operation_id(answer);
    }
    std::vector<Json> states = server_->states_until(
        [&](const Json& s) { return is_idle_state(s, kind) || is_state_kind(s, "error"); },
        kRoadStepLimit);
    std::vector<Json> shown;
    for (const Json& state : states) {
      Json screen = state["state"];
      if (shown.empty() && screen.contains("activeOperation") && screen["kind"] == before["kind"]) {
        EXPECT_EQ(screen["activeOperation"]["operationId"], operation_id(answer));
        screen.erase("activeOperation");
        EXPECT_EQ(screen, before);
        continue;
      }
      shown.push_back(std::move(screen));
    }
    if (shown.empty()) {
      ADD_FAILURE() << "no state arrived after " << method;
    } else {
      EXPECT_EQ(shown.back()["kind"], kind) << shown.back().dump();
    }
    return shown;
  }
};

TEST_F(WorkflowDeployRoad, BestEffortDeploysChangedFieldsAndANewObjectAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start("workflow-deploy-road-best-effort", review_org_fixtures()));
  const Json reviewed = review("CustomField", {"Account", "Invoice__c"});
  const std::string account_before =
      deploy_road_target_files(*org_)["objects/Account.object"].get<std::string>();

  Json begun;
  const std::vector<Json> states = walk("workflow/deploy",
                                        {{"selected",
                                          {deploy_road_key("CustomField", "Account.Region__c"),
                                           deploy_road_key("CustomField", "Account.Segment__c"),
                                           deploy_road_key("CustomObject", "Invoice__c"),
                                           deploy_road_key("CustomField", "Invoice__c.Amount__c")}},
                                         {"flsMode", "NONE"},
                                         {"deployMode", "BEST_EFFORT"}},
                                        "results", &begun);
  // Nothing to choose on the way: the request itself shows the deployment running.
  ASSERT_EQ(states.size(), 2U) << Json(states).dump(1);
  Json deploying = states[0];
  EXPECT_EQ(deploying["sessionId"], reviewed["sessionId"]);
  EXPECT_EQ(deploying["activeOperation"], (Json{{"operationId", begun}, {"kind", "deploy"}}));
  deploying.erase("sessionId");
  deploying.erase("activeOperation");
  expect_golden(deploying, deploy_road_golden("best_effort_deploying.json"));
  expect_golden(states[1], deploy_road_golden("best_effort_results.json"));

  // One package with both object files, deployed without rolling back on errors.
  const std::vector<Json> received = deploy_road_received(*org_);
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0]["files"],
            Json::array({"objects/Account.object", "objects/Invoice__c.object"}));
  EXPECT_EQ(received[0]["options"]["rollbackOnError"], "false");
  EXPECT_EQ(received[0]["options"]["checkOnly"], "false");
  const Json target = deploy_road_target_files(*org_);
  const std::string account = target["objects/Account.object"].get<std::string>();
  EXPECT_NE(deploy_road_field_block(account, "Region__c"), "") << account;
  EXPECT_NE(deploy_road_field_block(account, "Segment__c").find("<length>80</length>"),
            std::string::npos)
      << account;
  EXPECT_EQ(deploy_road_field_block(account, "Tier__c"),
            deploy_road_field_block(account_before, "Tier__c"));
  ASSERT_TRUE(target.contains("objects/Invoice__c.object"));
  EXPECT_NE(
      deploy_road_field_block(target["objects/Invoice__c.object"].get<std::string>(), "Amount__c"),
      "");

  // The reviewed-org check twice (before the records and again before the package), each a
  // version check and the org list, then the deploy start.
  EXPECT_EQ(cli_starts("deploy"), 5) << "the count of sf starts of one deployment";
  EXPECT_EQ(cli_runs("deploy"), (std::vector<std::string>{"version", "org list", "version",
                                                          "org list", "project deploy start"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the deployed comparison's files are gone";
  // The results hold no comparison to deploy again.
  EXPECT_EQ(
      operation_id(server_->request(
          "workflow/deploy", {{"selected", {deploy_road_key("CustomField", "Account.Region__c")}},
                              {"flsMode", "NONE"}})),
      nullptr);
  EXPECT_EQ(state_where([](const Json& s) { return is_state_kind(s, "error"); }),
            (Json{{"kind", "error"},
                  {"message", "No comparison session is available for deployment."},
                  {"details", nullptr}}));
  EXPECT_EQ(server_->shut_down(), 0);
}

TEST_F(WorkflowDeployRoad, AComponentTheTargetRefusesFailsAloneOrTakesTheOthersWithIt) {
  constexpr std::string_view kRefusal =
      "Field Region__c: a text field cannot be required on this object.";
  const Json config = {{"tgt",
                        {{"deploy",
                          {{"componentFailures", Json::array({{{"type", "CustomField"},
                                                               {"fullName", "Account.Region__c"},
                                                               {"problem", kRefusal},
                                                               {"lineNumber", 3}}})}}}}}};
  struct Case {
    std::string mode;
    std::string others_status;
    std::string others_message;
    std::string rollback;
    bool invoice_deployed;
  };
  const std::vector<Case> cases = {
      {"BEST_EFFORT", "SUCCEEDED", "Component deployed successfully.", "false", true},
      {"ALL_OR_NOTHING", "FAILED",
       "Deployment failed; no components were deployed (transaction rolled back).", "true", false},
  };
  for (const Case& road : cases) {
    SCOPED_TRACE(road.mode);
    ASSERT_NO_FATAL_FAILURE(
        start("workflow-deploy-road-refused-" + road.mode, review_org_fixtures(), config));
    review("CustomField", {"Account", "Invoice__c"});

    const std::vector<Json> states =
        walk("workflow/deploy",
             {{"selected",
               {deploy_road_key("CustomField", "Account.Region__c"),
                deploy_road_key("CustomObject", "Invoice__c"),
                deploy_road_key("CustomField", "Invoice__c.Amount__c")}},
              {"flsMode", "NONE"},
              {"deployMode", road.mode}},
             "results");
    const Json& summary = states.back()["summary"];
    const auto row = [](std::string_view type, std::string_view name, std::string_view operation,
                        std::string_view status, std::string_view message) {
      return Json{{"metadataType", type},
                  {"name", name},
                  {"operation", operation},
                  {"status", status},
                  {"message", message}};
    };
    EXPECT_EQ(summary["fieldResults"],
              Json::array({row("CustomField", "Account.Region__c", "ADD", "FAILED", kRefusal),
                           row("CustomField", "Invoice__c.Amount__c", "ADD", road.others_status,
                               road.others_message),
                           row("CustomObject", "Invoice__c", "ADD", road.others_status,
                               road.others_message)}))
        << summary.dump(2);
    EXPECT_EQ(summary["deployMode"], road.mode);

    const std::vector<Json> received = deploy_road_received(*org_);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0]["options"]["rollbackOnError"], road.rollback);
    const Json target = deploy_road_target_files(*org_);
    EXPECT_EQ(
        deploy_road_field_block(target["objects/Account.object"].get<std::string>(), "Region__c"),
        "")
        << "the refused field never reaches the target";
    EXPECT_EQ(target.contains("objects/Invoice__c.object"), road.invoice_deployed);
    EXPECT_EQ(cli_starts("deploy"), 5);
    EXPECT_EQ(server_->shut_down(), 0);
  }
}

TEST_F(WorkflowDeployRoad, AValidationRunsTheChosenTestAndAQuickDeploySendsItOn) {
  ASSERT_NO_FATAL_FAILURE(start("workflow-deploy-road-apex", review_org_fixtures()));
  // The test class brings the class it needs into the comparison.
  const Json reviewed = review("ApexClass", {"AccountServiceTest"});
  const Json selected = {deploy_road_key("ApexClass", "AccountRouter"),
                         deploy_road_key("ApexClass", "AccountServiceTest")};
  const Json before = deploy_road_target_files(*org_);

  std::vector<Json> states =
      walk("workflow/deploy", {{"selected", selected}, {"flsMode", "NONE"}}, "selectingTests");
  expect_pre_deploy_golden(states.back(), reviewed, "apex_selecting_tests.json");
  // Only the target's class listing: the test classes of the selection are read from the rows.
  EXPECT_EQ(cli_starts("listApexTests"), 1);

  // A test that is no candidate is refused without a word.
  EXPECT_EQ(
      operation_id(server_->request("workflow/confirmTests", {{"sessionId", reviewed["sessionId"]},
                                                              {"tests", {"accountservicetest"}},
                                                              {"deployMode", "VALIDATE_ONLY"}})),
      nullptr);
  states = walk("workflow/confirmTests",
                {{"sessionId", reviewed["sessionId"]},
                 {"tests", {"AccountServiceTest"}},
                 {"deployMode", "VALIDATE_ONLY"}},
                "results");
  ASSERT_EQ(states.size(), 2U) << Json(states).dump(1);
  EXPECT_EQ(states[0]["kind"], "deploying");
  EXPECT_EQ(states[0]["deployMode"], "VALIDATE_ONLY");
  const auto rows = [](std::string_view message) {
    Json rows = Json::array();
    for (const char* name : {"AccountRouter", "AccountServiceTest"}) {
      rows.push_back({{"metadataType", "ApexClass"},
                      {"name", name},
                      {"operation", "ADD"},
                      {"status", "SUCCEEDED"},
                      {"message", message}});
    }
    return rows;
  };
  const Json validated = states[1]["summary"];
  EXPECT_EQ(validated["fieldResults"], rows("Component would deploy successfully."));
  EXPECT_EQ(validated["flsResults"], Json::array());
  EXPECT_EQ(validated["deployMode"], "VALIDATE_ONLY");
  EXPECT_EQ(validated["testsSummary"], (Json{{"run", 1}, {"failed", 0}}));
  EXPECT_EQ(validated["quickDeployAvailable"], true);
  EXPECT_EQ(validated["quickDeploy"], false);
  // The validation ran the chosen test and changed nothing.
  std::vector<Json> received = deploy_road_received(*org_);
  ASSERT_EQ(received.size(), 1U);
  const Json classes =
      Json::array({"classes/AccountRouter.cls", "classes/AccountRouter.cls-meta.xml",
                   "classes/AccountServiceTest.cls", "classes/AccountServiceTest.cls-meta.xml"});
  EXPECT_EQ(received[0]["files"], classes);
  EXPECT_EQ(received[0]["options"]["checkOnly"], "true");
  EXPECT_EQ(received[0]["options"]["testLevel"], "RunSpecifiedTests");
  EXPECT_EQ(received[0]["options"]["runTests"], Json::array({"AccountServiceTest"}));
  EXPECT_EQ(deploy_road_target_files(*org_), before);
  EXPECT_EQ(cli_starts("deploy"), 5);

  Json begun;
  states = walk("workflow/quickDeploy", Json::object(), "results", &begun);
  ASSERT_EQ(states.size(), 2U) << Json(states).dump(1);
  // The validated job names its target by the username the deployment resolved.
  EXPECT_EQ(states[0],
            (Json{{"kind", "quickDeploying"},
                  {"targetAlias", "admin@target.sim"},
                  {"activeOperation", {{"operationId", begun}, {"kind", "quickDeploy"}}}}));
  const Json quick = states[1]["summary"];
  EXPECT_EQ(quick["fieldResults"], rows("Component deployed successfully."));
  EXPECT_EQ(quick["deployMode"], "ALL_OR_NOTHING");
  EXPECT_EQ(quick["testsSummary"], nullptr);
  EXPECT_EQ(quick["quickDeployAvailable"], false);
  EXPECT_EQ(quick["quickDeploy"], true);
  received = deploy_road_received(*org_);
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[1]["files"], classes);
  EXPECT_EQ(received[1]["options"]["checkOnly"], "false");
  const Json target = deploy_road_target_files(*org_);
  for (const char* file : {"classes/AccountRouter.cls", "classes/AccountServiceTest.cls"}) {
    EXPECT_EQ(target[file], read_road_file(review_org_fixtures() / "src/metadata" / file)) << file;
  }
  EXPECT_EQ(cli_starts("quickDeploy"), 1);
  EXPECT_EQ(cli_runs("quickDeploy"), std::vector<std::string>{"project deploy quick"});
  // The quick deploy's results carry no validation to send on again.
  EXPECT_EQ(operation_id(server_->request("workflow/quickDeploy")), nullptr);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(server_->shut_down(), 0);
}

TEST_F(WorkflowDeployRoad, AdditiveAccessReachesOnlyThePermissionSetChosen) {
  ASSERT_NO_FATAL_FAILURE(start("workflow-deploy-road-fls", review_org_fixtures()));
  const Json reviewed = review("CustomField", {"Invoice__c"});
  const Json before = deploy_road_target_files(*org_);

  std::vector<Json> states = walk("workflow/deploy",
                                  {{"selected",
                                    {deploy_road_key("CustomField", "Invoice__c.Amount__c"),
                                     deploy_road_key("CustomObject", "Invoice__c")}},
                                   {"flsMode", "ADDITIVE"},
                                   {"deployMode", "BEST_EFFORT"}},
                                  "selectingFlsContainers");
  expect_pre_deploy_golden(states.back(), reviewed, "fls_selecting_containers.json");
  // The permission sets and the profiles of each org, each with its two inventories.
  EXPECT_EQ(cli_starts("matchFls"), 6);

  states =
      walk("workflow/confirmFlsContainers",
           {{"containers", {{{"kind", "PERMISSION_SET"}, {"apiName", "Billing"}}}}}, "results");
  ASSERT_EQ(states.size(), 2U) << Json(states).dump(1);
  EXPECT_EQ(states[0]["kind"], "deploying");
  EXPECT_EQ(states[0]["flsMode"], "ADDITIVE");
  const Json summary = states[1]["summary"];
  for (const Json& row : summary["fieldResults"]) {
    EXPECT_EQ(row["status"], "SUCCEEDED") << row.dump();
  }
  const auto access = [](std::string_view kind, std::string_view container,
                         std::string_view permission, std::string_view name, std::string_view grant,
                         std::string_view status, std::string_view message) {
    return Json{{"kind", kind},
                {"container", container},
                {"containerLabel", container},
                {"permission", permission},
                {"name", name},
                {"grant", grant},
                {"status", status},
                {"message", message}};
  };
  constexpr std::string_view kDeployed = "Permission metadata deployed successfully.";
  constexpr std::string_view kNotChosen = "Not selected for permission transfer.";
  EXPECT_EQ(summary["flsResults"],
            Json::array({access("PERMISSION_SET", "Billing", "FIELD", "Invoice__c.Amount__c",
                                "Read/Edit", "UPDATED", kDeployed),
                         access("PERMISSION_SET", "Billing", "OBJECT", "Invoice__c",
                                "Create/Read/Edit", "UPDATED", kDeployed),
                         access("PROFILE", "Admin", "FIELD", "Invoice__c.Amount__c", "None",
                                "SKIPPED", kNotChosen),
                         access("PROFILE", "Admin", "OBJECT", "Invoice__c", "None", "SKIPPED",
                                kNotChosen)}))
      << summary["flsResults"].dump(2);

  // The object first, then the permission set on its own once the field exists.
  const std::vector<Json> received = deploy_road_received(*org_);
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0]["files"], Json::array({"objects/Invoice__c.object"}));
  EXPECT_EQ(received[1]["files"], Json::array({"permissionsets/Billing.permissionset"}));
  const Json target = deploy_road_target_files(*org_);
  expect_golden_text(target["permissionsets/Billing.permissionset"].get<std::string>(),
                     deploy_road_golden("fls_Billing.permissionset"));
  EXPECT_EQ(target["profiles/Admin.profile"], before["profiles/Admin.profile"]);
  // The deployment lists and retrieves both orgs' containers again before it deploys them.
  EXPECT_EQ(cli_starts("deploy"), 14);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(server_->shut_down(), 0);
}

TEST_F(WorkflowDeployRoad, ACancelStopsTheRunningDeployAndLeavesNothingBehind) {
  // The target keeps the deployment in progress for ten minutes of the CLI's polling.
  const Json slow = {{"tgt", {{"deploy", {{"pollsBeforeDone", 600}}}}}};
  ASSERT_NO_FATAL_FAILURE(start("workflow-deploy-road-cancel", review_org_fixtures(), slow));
  review("CustomField", {"Account"});
  const Json before = deploy_road_target_files(*org_);
  const Json begun = operation_id(server_->request(
      "workflow/deploy",
      {{"selected", {deploy_road_key("CustomField", "Account.Segment__c")}}, {"flsMode", "NONE"}}));
  ASSERT_TRUE(begun.is_number_unsigned());

  // Once the target holds the package, the deploy command is waiting for it.
  const auto deadline = std::chrono::steady_clock::now() + kRoadStepLimit;
  while (org_->journal_entries("tgt", "deploy").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    server_->request("workflow/getState");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(org_->journal_entries("tgt", "deploy").size(), 1U);
  const fs::path home = org_->description().at("home").get<std::string>();
  ASSERT_NE(deploy_road_cli_processes(home), std::vector<std::string>{});

  EXPECT_EQ(server_->request("workflow/cancel", {{"operationId", begun}})["result"],
            (Json{{"cancelled", true}}));
  EXPECT_EQ(state_where([](const Json& s) { return is_state_kind(s, "error"); }),
            (Json{{"kind", "error"}, {"message", "Operation cancelled."}, {"details", nullptr}}));
  // The CLI's process group is stopped, and the run then removes its folders, without waiting
  // for the shutdown.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!deploy_road_cli_processes(home).empty() || !leftovers().empty()) &&
         std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(deploy_road_cli_processes(home), std::vector<std::string>{});
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(deploy_road_target_files(*org_), before);
  // The checks before the package, then the deploy start; that one ends after the operation was
  // closed, and is still filed under the deploy that started it.
  EXPECT_EQ(cli_starts("deploy"), 5);
  std::vector<Json> stopped;
  for (const Json& record : log_records()) {
    if (record["event"] == "cli" && record["command"] == "project deploy start") {
      stopped.push_back(record);
    }
  }
  ASSERT_EQ(stopped.size(), 1U);
  EXPECT_EQ(stopped[0]["op"], begun) << stopped[0].dump();
  EXPECT_EQ(stopped[0]["error"], "Salesforce CLI process was cancelled") << stopped[0].dump();
  EXPECT_EQ(server_->shut_down(), 0);
  EXPECT_EQ(deploy_road_cli_processes(home), std::vector<std::string>{});
}

// The review's own target copied, with the target made a production org.
fs::path deploy_road_production_fixtures(const fs::path& root) {
  const fs::path fixtures = root / "fixtures";
  fs::copy(review_org_fixtures(), fixtures, fs::copy_options::recursive);
  Json org = Json::parse(read_road_file(fixtures / "tgt/org.json"));
  org["isSandbox"] = false;
  std::ofstream(fixtures / "tgt/org.json", std::ios::binary) << org.dump(2);
  return fixtures;
}

TEST_F(WorkflowDeployRoad, NothingDeployableAndBestEffortOnProductionAreRefused) {
  fresh_root("workflow-deploy-road-production");
  ASSERT_NO_FATAL_FAILURE(start_server(deploy_road_production_fixtures(root_)));
  choose({{"CustomField", {"Account"}}, {"ApexClass", {"AccountServiceTest"}}});
  const Json compared =
      server_->request("workflow/compare", {{"currentSelection", {"AccountServiceTest"}}});
  ASSERT_TRUE(operation_id(compared).is_number_unsigned()) << compared.dump();
  const Json reviewed = state_where([](const Json& s) { return is_idle_state(s, "reviewing"); });
  EXPECT_EQ(reviewed["targetAllowsBestEffort"], false);

  // Unchanged rows without access to transfer: the review comes back with the notice.
  EXPECT_EQ(operation_id(server_->request("workflow/deploy",
                                          {{"selected",
                                            {deploy_road_key("CustomField", "Account.Tier__c"),
                                             deploy_road_key("CustomObject", "Account")}},
                                           {"flsMode", "NONE"},
                                           {"deployMode", "BEST_EFFORT"}})),
            nullptr);
  const Json notice = state_where([](const Json& s) { return is_idle_state(s, "reviewing"); });
  EXPECT_EQ(notice["errorMessage"], "Select at least one deployable component.");
  EXPECT_EQ(notice["differences"], reviewed["differences"]);

  // Apex in the selection defers the mode rules to the test screen, which shows that the target
  // takes no Best Effort; an absent mode means Best Effort, and the confirmation keeps it.
  const std::vector<Json> states = walk("workflow/deploy",
                                        {{"selected",
                                          {deploy_road_key("ApexClass", "AccountRouter"),
                                           deploy_road_key("ApexClass", "AccountServiceTest"),
                                           deploy_road_key("CustomField", "Account.Segment__c")}},
                                         {"flsMode", "NONE"}},
                                        "selectingTests");
  expect_pre_deploy_golden(states.back(), reviewed, "production_selecting_tests.json");
  EXPECT_EQ(cli_starts("listApexTests"), 1);
  EXPECT_EQ(
      operation_id(server_->request("workflow/confirmTests", {{"sessionId", reviewed["sessionId"]},
                                                              {"tests", {"AccountServiceTest"}}})),
      nullptr);
  EXPECT_EQ(state_where([](const Json& s) { return is_state_kind(s, "error"); }),
            (Json{{"kind", "error"},
                  {"message", "Best effort is not available against a production org. Use "
                              "Validate or Deploy instead."},
                  {"details", nullptr}}));
  EXPECT_EQ(org_->journal_entries("tgt", "deploy"), std::vector<Json>{});
  EXPECT_EQ(cli_starts("deploy"), 0);
  EXPECT_EQ(server_->shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
