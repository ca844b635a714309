// Deploy runs whose retries go through the real Salesforce CLI (QM_SF_BINARY) against the
// simulated orgs: a Permission Set the target rejects for a user permission it does not know
// deploys on its retry without that permission, and a class answered only with Salesforce's
// unexpected error deploys once it is sent without the class that failed for a specific reason.
// Each road counts the `sf` processes it starts.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "cli/gateway.h"
#include "comparison/comparison_session.h"
#include "deploy_run/deploy_run.h"
#include "deploy_run/deploy_run_result.h"
#include "main/composition_root.h"
#include "metadata_types/type_catalogue.h"
#include "progress/progress_reporter.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using domain::ChangeKind;
using domain::DeployMode;
using json::Json;
using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;
using ::testing::HasSubstr;
using ::testing::Not;

class RetryRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

constexpr std::string_view kUnexpected = "An unexpected error occurred. Please include this "
                                         "ErrorId if you contact support: 1414224614-52110 "
                                         "(-1186281516)";

domain::AuthorizedOrg org_of(const SimulatedOrg& sim, const std::string& alias) {
  domain::AuthorizedOrg org;
  org.alias = alias;
  org.username = sim.description().at("aliases").at(alias).at("username").get<std::string>();
  org.org_id = sim.description().at("aliases").at(alias).at("orgId").get<std::string>();
  return org;
}

// One road: its own runner (so the starts it counts are its own), the composed real ports and a
// reviewed comparison of src against tgt holding `rows`.
struct RetryRoad {
  RetryRoad(const SimulatedOrg& sim, const char* sf, const fs::path& folder,
            std::vector<domain::ComparisonRow> rows)
      : runner(std::make_shared<SimulatorRunner>(sim.environment())),
        app(app::new_app(
            server::compose_app_ports(std::make_shared<const cli::CliGateway>(sf, runner),
                                      progress::new_disabled_progress_reporter(), folder))) {
    const auto source = org_of(sim, "src");
    const auto target = org_of(sim, "tgt");
    for (const auto& row : rows) {
      selection.insert(row.key());
    }
    session = std::make_shared<comparison::ComparisonSession>(
        comparison::ComparisonContents{.source_side = source,
                                       .target_side = target,
                                       .source_username = source.username,
                                       .target_username = target.username,
                                       .source_org_id = source.org_id,
                                       .target_org_id = target.org_id,
                                       .rows = std::move(rows),
                                       .api_version = "61.0",
                                       .target_org_class =
                                           comparison::TargetOrgClass::NonProduction},
        comparison::WorkspaceRelease{nullptr,
                                     [] { return std::optional<app_ports::WorkflowError>(); }});
  }

  std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError> run() const {
    return deploy_run::run_deployment(
        app->ports(), *session, {.selection = selection, .deploy_mode = DeployMode::BEST_EFFORT},
        probe);
  }

  std::shared_ptr<SimulatorRunner> runner;
  std::shared_ptr<app::App> app;
  std::shared_ptr<comparison::ComparisonSession> session;
  comparison::RowSelection selection;
  RetryRoadNeverCancelled probe;
};

// The source project's file of a row, as a retrieve left it; the package step checks it is there.
fs::path source_file(const fs::path& source, const std::string& relative, const std::string& text) {
  const fs::path path = source / "force-app" / "main" / "default" / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path;
}

domain::ComparisonRow permission_set_row(const fs::path& source, const std::string& name,
                                         const std::string& text) {
  return {.snapshot = {.key = {*metadata_types::metadata_type_from_name("PermissionSet"), name},
                       .path = source_file(
                           source, "permissionsets/" + name + ".permissionset-meta.xml", text),
                       .metadata = text},
          .deployable = true,
          .change = ChangeKind::ADD};
}

domain::ComparisonRow class_row(const fs::path& source, const std::string& name) {
  const std::string meta = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ApexClass "
                           "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n    "
                           "<apiVersion>61.0</apiVersion>\n    <status>Active</status>\n"
                           "</ApexClass>\n";
  const std::string body = "public class " + name + " {}\n";
  source_file(source, "classes/" + name + ".cls", body);
  return {.snapshot = {.key = {MetadataType::ApexClass, name},
                       .path = source_file(source, "classes/" + name + ".cls-meta.xml", meta),
                       .metadata = meta,
                       .body = domain::SourceBody{"classes/" + name + ".cls", body}},
          .deployable = true,
          .change = ChangeKind::ADD};
}

TEST(DeployRetryRoad, RejectedPermissionsAndUnexpectedErrorsAreRetriedThroughTheRealCli) {
  const char* sf = std::getenv("QM_SF_BINARY");
  if (sf == nullptr || *sf == '\0') {
    GTEST_SKIP()
        << "QM_SF_BINARY does not name the Salesforce CLI (tests/sf_cli/install prints it)";
  }
  const fs::path root = fs::path(std::getenv("HOME")) / "deploy-retry-road";
  fs::remove_all(root);
  // tgt knows no ManageFoo, fails Loud for a specific reason and Quiet with the unexpected error
  // only while Loud travels with it.
  Json config = Json::parse(R"({"tgt": {"deploy": {"pollsBeforeDone": 0, "componentFailures": [
      {"type": "PermissionSet", "fullName": "Sales", "problem": "Unknown user permission: ManageFoo",
       "whileFileContains": "<name>ManageFoo</name>"},
      {"type": "ApexClass", "fullName": "Loud", "problem": "Variable does not exist: total"},
      {"type": "ApexClass", "fullName": "Quiet", "problem": "",
       "whileDeployedWith": {"type": "ApexClass", "fullName": "Loud"}}]}}})");
  config["tgt"]["deploy"]["componentFailures"][2]["problem"] = std::string(kUnexpected);
  auto started = SimulatedOrg::start(root / "sim", config);
  ASSERT_TRUE(started) << started.error();
  const SimulatedOrg& sim = **started;
  fs::create_directories(root / "permissions");
  fs::create_directories(root / "classes");

  // A Permission Set granting a user permission neither org knows: the preparation leaves it
  // in, the target rejects the set, and the retry without it deploys.
  RetryRoad permissions(
      sim, sf, root / "permissions",
      {permission_set_row(root / "source", "Sales",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PermissionSet "
                          "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n    "
                          "<label>Sales</label>\n    <userPermissions>\n        "
                          "<enabled>true</enabled>\n        <name>ManageFoo</name>\n    "
                          "</userPermissions>\n    <userPermissions>\n        "
                          "<enabled>true</enabled>\n        <name>ApiEnabled</name>\n    "
                          "</userPermissions>\n</PermissionSet>\n")});
  // Three classes: Loud fails for its own reason, Quiet only beside it.
  RetryRoad classes(sim, sf, root / "classes",
                    {class_row(root / "source", "Quiet"), class_row(root / "source", "Loud"),
                     class_row(root / "source", "Fine")});
  std::optional<std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError>>
      permission_result, class_result;
  {
    // Each CLI start takes seconds; the roads are independent.
    std::vector<std::jthread> roads;
    roads.emplace_back([&] { permission_result = permissions.run(); });
    roads.emplace_back([&] { class_result = classes.run(); });
  }

  ASSERT_TRUE(*permission_result) << app_ports::workflow_error_text(permission_result->error());
  const auto& granted = **permission_result;
  ASSERT_EQ(granted.outcome_rows.size(), 1U);
  EXPECT_EQ(granted.outcome_rows[0].status, DeployOutcomeStatus::SUCCEEDED);
  EXPECT_THAT(granted.outcome_rows[0].message,
              ::testing::EndsWith("Retry of this Permission Set without the reference(s) the "
                                  "target named: left out after the target named them: "
                                  "ManageFoo."));
  EXPECT_THAT(granted.summary, HasSubstr("Sales"));
  // The user permissions of both orgs, the CLI version check and org list of the reviewed-org
  // check (made by the run and again by its package step), the package deploy and its retry.
  EXPECT_EQ(permissions.runner->starts.load(), 8);

  ASSERT_TRUE(*class_result) << app_ports::workflow_error_text(class_result->error());
  const auto& isolated = **class_result;
  ASSERT_EQ(isolated.outcome_rows.size(), 3U);
  EXPECT_EQ(isolated.outcome_rows[0].status, DeployOutcomeStatus::SUCCEEDED);
  EXPECT_THAT(isolated.outcome_rows[0].message,
              ::testing::EndsWith("Retried without the components the target gave a specific "
                                  "reason for, after Salesforce unexpected error."));
  EXPECT_EQ(isolated.outcome_rows[1].status, DeployOutcomeStatus::FAILED);
  EXPECT_EQ(isolated.outcome_rows[1].message, "Variable does not exist: total");
  EXPECT_EQ(isolated.outcome_rows[2].status, DeployOutcomeStatus::SUCCEEDED);
  // The two reviewed-org checks, the package deploy and the retry of Quiet alone; a single row
  // is never sent on its own a second time.
  EXPECT_EQ(classes.runner->starts.load(), 6);

  // What tgt received: each package twice, the class retry holding Quiet alone.
  std::vector<std::string> packages;
  for (const Json& deploy : sim.journal_entries("tgt", "deploy")) {
    packages.push_back(deploy.at("package").get<std::string>());
  }
  const auto holding = [&](std::string_view member) {
    return std::count_if(packages.begin(), packages.end(), [&](const std::string& package) {
      return package.find(member) != std::string::npos;
    });
  };
  EXPECT_EQ(packages.size(), 4U);
  EXPECT_EQ(holding("<members>Sales</members>"), 2);
  EXPECT_EQ(holding("<members>Quiet</members>"), 2);
  EXPECT_EQ(holding("<members>Loud</members>"), 1);
  EXPECT_EQ(holding("<members>Fine</members>"), 1);
}

} // namespace
} // namespace quillmark::e2e
