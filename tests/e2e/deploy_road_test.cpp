// Deployments through the real Salesforce CLI (QM_SF_BINARY, from tests/sf_cli/install) against
// the simulated orgs: a clean deploy, a component the target refuses, a partial success when
// errors are ignored, a failing Apex test, a job the start command leaves in flight that the
// report command finishes, and the quick deploy of a validated job. Each road counts the `sf`
// processes it starts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apex_class_meta.h"
#include "cli/gateway.h"
#include "cli/rest.h"
#include "packaging/deploy_gateway.h"
#include "packaging/quick_deploy.h"
#include "retrieval/workspace.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using domain::DeployMode;
using json::Json;
using packaging::CliDeployGateway;
using packaging::DeployError;
using packaging::DeployReply;
using packaging::DeployRequest;

class DeployRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// An SFDX project holding one Apex class per name.
fs::path make_project(const fs::path& folder, std::initializer_list<std::string> classes) {
  const fs::path class_folder = folder / "force-app" / "main" / "default" / "classes";
  fs::create_directories(class_folder);
  for (const std::string& name : classes) {
    std::ofstream(class_folder / (name + ".cls")) << "public class " << name << " {}\n";
    std::ofstream(class_folder / (name + ".cls-meta.xml")) << kApexClassMeta;
  }
  EXPECT_TRUE(retrieval::write_sfdx_project_file(folder, "61.0"));
  return folder;
}

DeployRequest classes(std::initializer_list<std::string> names) {
  DeployRequest request;
  for (const std::string& name : names) {
    request.insert({"ApexClass", name});
  }
  return request;
}

// One road: its own runner, so the starts it counts are its own.
struct Road {
  Road(const SimulatedOrg& org, const char* sf, fs::path project_folder)
      : runner(std::make_shared<SimulatorRunner>(org.environment())),
        cli(std::make_shared<const cli::CliGateway>(sf, runner)),
        project(std::move(project_folder)) {}

  std::expected<DeployReply, DeployError> deploy(CliDeployGateway& gateway, std::string_view alias,
                                                 const DeployRequest& request) const {
    return gateway.deploy_with_cli(project / "force-app", project, alias, request, probe);
  }

  std::shared_ptr<SimulatorRunner> runner;
  std::shared_ptr<const cli::CliGateway> cli;
  fs::path project;
  DeployRoadNeverCancelled probe;
};

TEST(DeployRoad, DeploysThroughTheRealCliAsTheTargetAnswers) {
  const char* sf = std::getenv("QM_SF_BINARY");
  if (sf == nullptr || *sf == '\0') {
    GTEST_SKIP()
        << "QM_SF_BINARY does not name the Salesforce CLI (tests/sf_cli/install prints it)";
  }
  const fs::path root = fs::path(std::getenv("HOME")) / "deploy-road";
  fs::remove_all(root);
  // tgt refuses BrokenService and fails BillingTest; src answers its first status check in
  // flight, so the start command hands the job back unfinished.
  const Json config = Json::parse(R"({
    "tgt": {"deploy": {"componentFailures": [{"type": "ApexClass", "fullName": "BrokenService",
                                              "problem": "Unexpected token '('.", "lineNumber": 1}],
                       "testFailures": [{"name": "BillingTest", "methodName": "pays",
                                         "message": "System.AssertException: Assertion Failed"}]}},
    "src": {"deploy": {"inFlightAnswers": 1, "pollsBeforeDone": 0}}})");
  auto org = SimulatedOrg::start(root / "sim", config);
  ASSERT_TRUE(org) << org.error();
  const SimulatedOrg& sim = **org;

  Road clean(sim, sf, make_project(root / "clean", {"RegionReader"}));
  Road refused(sim, sf, make_project(root / "refused", {"RegionReader", "BrokenService"}));
  Road partial(sim, sf, make_project(root / "partial", {"PartialReader", "BrokenService"}));
  Road tested(sim, sf, make_project(root / "tested", {"BillingService"}));
  Road late(sim, sf, make_project(root / "late", {"LateClass"}));
  Road quick(sim, sf, make_project(root / "quick", {"QuickClass"}));

  CliDeployGateway clean_gateway(
      clean.cli, packaging::deploy_options_for_mode(DeployMode::ALL_OR_NOTHING, {}));
  CliDeployGateway refused_gateway(
      refused.cli, packaging::deploy_options_for_mode(DeployMode::ALL_OR_NOTHING, {}));
  CliDeployGateway partial_gateway(partial.cli,
                                   packaging::deploy_options_for_mode(DeployMode::BEST_EFFORT, {}));
  CliDeployGateway tested_gateway(
      tested.cli, packaging::deploy_options_for_mode(DeployMode::ALL_OR_NOTHING,
                                                     std::vector<std::string>{"BillingTest"}));
  CliDeployGateway late_gateway(late.cli,
                                packaging::deploy_options_for_mode(DeployMode::ALL_OR_NOTHING, {}));
  CliDeployGateway validating_gateway(
      quick.cli, packaging::deploy_options_for_mode(DeployMode::VALIDATE_ONLY, {}));

  std::optional<std::expected<DeployReply, DeployError>> clean_result, refused_result,
      partial_result, tested_result, late_result, validated;
  std::optional<std::expected<packaging::QuickDeployOutcome, std::string>> quick_result;
  {
    // Each CLI start takes seconds; the roads are independent.
    std::vector<std::jthread> roads;
    roads.emplace_back(
        [&] { clean_result = clean.deploy(clean_gateway, "tgt", classes({"RegionReader"})); });
    roads.emplace_back([&] {
      refused_result =
          refused.deploy(refused_gateway, "tgt", classes({"RegionReader", "BrokenService"}));
    });
    roads.emplace_back([&] {
      partial_result =
          partial.deploy(partial_gateway, "tgt", classes({"PartialReader", "BrokenService"}));
    });
    roads.emplace_back(
        [&] { tested_result = tested.deploy(tested_gateway, "tgt", classes({"BillingService"})); });
    roads.emplace_back(
        [&] { late_result = late.deploy(late_gateway, "src", classes({"LateClass"})); });
    roads.emplace_back([&] {
      validated = quick.deploy(validating_gateway, "tgt", classes({"QuickClass"}));
      if (*validated) {
        const CliDeployGateway quick_gateway(quick.cli, {});
        quick_result = packaging::quick_deploy_validated_job(quick_gateway, quick.project, "tgt",
                                                             (*validated)->job_id, quick.probe);
      }
    });
  }

  // A clean deploy: one start command, the component counted.
  ASSERT_TRUE(*clean_result) << packaging::deploy_error_message(clean_result->error());
  EXPECT_EQ(clean.runner->starts.load(), 1);
  EXPECT_TRUE(cli::is_salesforce_id((*clean_result)->job_id));
  EXPECT_EQ(clean_gateway.deployed_component_count(), 1U);
  EXPECT_EQ(clean_gateway.deploy_test_counts(), (packaging::DeployTestCounts{0, 0}));

  // All or nothing: the refused class is named, and nothing was deployed.
  ASSERT_FALSE(*refused_result);
  EXPECT_EQ(refused_result->error(), (DeployError{DeployError::ComponentsRejected{
                                         {{"ApexClass", "BrokenService", "Unexpected token '('."}},
                                         "Unexpected token '('.",
                                         false}}));
  EXPECT_EQ(refused.runner->starts.load(), 1);
  EXPECT_EQ(refused_gateway.deployed_component_count(), 0U);

  // Errors ignored: the good class went in, the refused one is still named.
  ASSERT_FALSE(*partial_result);
  EXPECT_EQ(partial_result->error(), (DeployError{DeployError::ComponentsRejected{
                                         {{"ApexClass", "BrokenService", "Unexpected token '('."}},
                                         "Unexpected token '('.",
                                         false}}));
  EXPECT_EQ(partial.runner->starts.load(), 1);
  EXPECT_EQ(partial_gateway.deployed_component_count(), 1U);

  // A failing test rejects the whole deployment and is recorded.
  ASSERT_FALSE(*tested_result);
  ASSERT_TRUE(std::holds_alternative<DeployError::TargetRejected>(tested_result->error().value));
  EXPECT_NE(packaging::deploy_error_message(tested_result->error())
                .find("Apex test failures: BillingTest.pays: System.AssertException: Assertion "
                      "Failed"),
            std::string::npos)
      << packaging::deploy_error_message(tested_result->error());
  EXPECT_EQ(tested.runner->starts.load(), 1);
  EXPECT_EQ(tested_gateway.deploy_test_counts(), (packaging::DeployTestCounts{1, 1}));
  EXPECT_EQ(tested_gateway.deploy_test_failure_text(),
            "Apex test failures: BillingTest.pays: System.AssertException: Assertion Failed");

  // In flight after the start command: one report command finishes it.
  ASSERT_TRUE(*late_result) << packaging::deploy_error_message(late_result->error());
  EXPECT_EQ(late.runner->starts.load(), 2);
  EXPECT_EQ(late_gateway.deployed_component_count(), 1U);

  // The validation changes nothing; the quick deploy of its job does.
  ASSERT_TRUE(*validated) << packaging::deploy_error_message(validated->error());
  ASSERT_TRUE(quick_result);
  ASSERT_TRUE(*quick_result) << quick_result->error();
  EXPECT_TRUE((*quick_result)->succeeded);
  const auto& components = (*quick_result)->components;
  EXPECT_NE(std::ranges::find(components,
                              packaging::QuickDeployComponent{"ApexClass", "QuickClass",
                                                              "Component deployed successfully.",
                                                              true, true}),
            components.end());
  EXPECT_EQ(quick.runner->starts.load(), 2);

  // What the orgs received: every deploy option as the command lines asked for it.
  const std::vector<Json> target_deploys = sim.journal_entries("tgt", "deploy");
  // clean, refused, partial, tested, validation and the quick deploy.
  EXPECT_EQ(target_deploys.size(), 6U);
  for (const Json& deploy : target_deploys) {
    const Json& options = deploy.at("options");
    const std::string files = deploy.at("files").dump();
    SCOPED_TRACE(files);
    if (files.find("PartialReader") != std::string::npos) {
      EXPECT_EQ(options.value("rollbackOnError", ""), "false");
    } else if (files.find("BillingService") != std::string::npos) {
      EXPECT_EQ(options.value("testLevel", ""), "RunSpecifiedTests");
      EXPECT_EQ(options.value("runTests", Json()), Json::array({"BillingTest"}));
    } else if (files.find("RegionReader") != std::string::npos) {
      EXPECT_EQ(options.value("rollbackOnError", ""), "true");
    }
  }
  EXPECT_EQ(sim.journal_entries("src", "deploy").size(), 1U);
}

} // namespace
} // namespace quillmark::e2e
