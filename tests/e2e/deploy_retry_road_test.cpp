// The deploy run's retries through the real Salesforce CLI (QM_SF_BINARY) against the simulated
// orgs: a Permission Set the target rejects for a user permission it does not know deploys on
// its retry without that permission, and a class answered only with Salesforce's unexpected
// error deploys once it is sent without the class that failed for a specific reason. Each road
// counts the `sf` processes it starts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/comparison_session.h"
#include "cli/gateway.h"
#include "deploy_run/deploy_run_result.h"
#include "deploy_run/permission_retry.h"
#include "deploy_run/unexpected_error_retry.h"
#include "main/composition_root.h"
#include "metadata_types/type_catalogue.h"
#include "progress/progress_reporter.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using deployment::DeployOutcomeStatus;
using domain::ChangeKind;
using domain::DeployMode;
using json::Json;
using metadata_types::MetadataType;
using ::testing::HasSubstr;
using ::testing::Not;

class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

constexpr std::string_view kUnexpected = "An unexpected error occurred. Please include this "
                                         "ErrorId if you contact support: 1414224614-52110 "
                                         "(-1186281516)";

// The deploys an org received, as the simulator journals them.
std::vector<Json> journal_deploys(const SimulatedOrg& org, std::string_view alias) {
  std::ifstream in(org.description().at("journals").at(std::string(alias)).get<std::string>());
  const Json journal =
      Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  std::vector<Json> deploys;
  if (journal.is_array()) {
    for (const Json& entry : journal) {
      if (entry.value("kind", "") == "deploy") {
        deploys.push_back(entry);
      }
    }
  }
  return deploys;
}

domain::AuthorizedOrg org_of(const SimulatedOrg& sim, const std::string& alias) {
  domain::AuthorizedOrg org;
  org.alias = alias;
  org.username = sim.description().at("aliases").at(alias).at("username").get<std::string>();
  return org;
}

// One road: its own runner (so the starts it counts are its own) and the composed real ports.
struct Road {
  Road(const SimulatedOrg& sim, const char* sf, const fs::path& folder)
      : runner(std::make_shared<SimulatorRunner>(sim.environment())),
        app(app::new_app(
            server::compose_app_ports(std::make_shared<const cli::CliGateway>(sf, runner),
                                      progress::new_disabled_progress_reporter(), folder))) {
    const auto source = org_of(sim, "src");
    const auto target = org_of(sim, "tgt");
    session = std::make_shared<app::ComparisonSession>(
        app::ComparisonContents{.source_side = source,
                                .target_side = target,
                                .source_username = source.username,
                                .target_username = target.username,
                                .api_version = "61.0"},
        app::WorkspaceRelease{nullptr, [] { return std::optional<app::WorkflowError>(); }});
  }

  // The package step's deploy of the rows, as the deploy run makes it in Best Effort.
  deploy_run::DeployRunResult deploy(const std::vector<domain::ComparisonRow>& rows) const {
    const auto& contents = session->contents();
    auto answer = app->ports().package_deployer(
        rows, {}, domain::FlsMode::NONE, std::nullopt, DeployMode::BEST_EFFORT, std::nullopt,
        contents.source_side, contents.target_username, contents.api_version, probe);
    EXPECT_TRUE(answer) << (answer ? "" : app::workflow_error_text(answer.error()));
    deploy_run::DeployRunResult result;
    if (answer) {
      result.outcome_rows = answer->outcome_rows;
      result.package_evaluated = answer->package_evaluated;
    }
    return result;
  }

  std::shared_ptr<SimulatorRunner> runner;
  std::shared_ptr<app::App> app;
  std::shared_ptr<app::ComparisonSession> session;
  NeverCancelled probe;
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

std::map<metadata_types::ComponentKey, std::string>
messages_of(const deploy_run::DeployRunResult& result) {
  std::map<metadata_types::ComponentKey, std::string> messages;
  for (const auto& row : result.outcome_rows) {
    messages[{row.type, row.name}] = row.message;
  }
  return messages;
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

  // A Permission Set whose user permission the target does not know.
  {
    Road road(sim, sf, root / "permissions");
    const std::vector<domain::ComparisonRow> rows{permission_set_row(
        root / "source", "Sales",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PermissionSet "
        "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n    <label>Sales</label>\n"
        "    <userPermissions>\n        <enabled>true</enabled>\n        "
        "<name>ManageFoo</name>\n    </userPermissions>\n    <userPermissions>\n        "
        "<enabled>true</enabled>\n        <name>ApiEnabled</name>\n    "
        "</userPermissions>\n</PermissionSet>\n")};
    auto result = road.deploy(rows);
    ASSERT_EQ(result.outcome_rows.size(), 1U);
    EXPECT_EQ(result.outcome_rows[0].status, DeployOutcomeStatus::FAILED);
    deploy_run::UserPermissionCache cache;
    const deploy_run::StepNotes no_notes;
    const auto messages = messages_of(result);
    deploy_run::retry_permission_sets_without_rejected(
        {*road.app, *road.session, rows, DeployMode::BEST_EFFORT, no_notes, messages, cache},
        result, road.probe);

    EXPECT_EQ(result.outcome_rows[0].status, DeployOutcomeStatus::SUCCEEDED);
    EXPECT_THAT(result.outcome_rows[0].message,
                HasSubstr("Retry of this Permission Set without the reference(s) the target "
                          "named: left out after the target named them: ManageFoo."));
    // The first deploy and the retry: one start command each, no listing needed.
    EXPECT_EQ(road.runner->starts.load(), 2);
  }
  const auto permission_deploys = journal_deploys(sim, "tgt");
  ASSERT_EQ(permission_deploys.size(), 2U);

  // A class that fails only beside another one.
  {
    Road road(sim, sf, root / "classes");
    const std::vector<domain::ComparisonRow> rows{class_row(root / "source", "Quiet"),
                                                  class_row(root / "source", "Loud"),
                                                  class_row(root / "source", "Fine")};
    auto result = road.deploy(rows);
    ASSERT_EQ(result.outcome_rows.size(), 3U);
    EXPECT_THAT(result.outcome_rows[0].message, HasSubstr("An unexpected error occurred."));
    const auto sent = deploy_run::retry_after_unexpected_error(*road.app, *road.session, rows,
                                                               result, DeployMode::BEST_EFFORT,
                                                               messages_of(result), road.probe);
    deploy_run::retry_rows_alone(*road.app, *road.session, rows, result, DeployMode::BEST_EFFORT,
                                 sent, road.probe);

    EXPECT_EQ(sent, 1U);
    EXPECT_EQ(result.outcome_rows[0].status, DeployOutcomeStatus::SUCCEEDED);
    EXPECT_THAT(result.outcome_rows[0].message,
                HasSubstr("Retried without the components the target gave a specific reason for, "
                          "after Salesforce unexpected error."));
    EXPECT_EQ(result.outcome_rows[1].status, DeployOutcomeStatus::FAILED);
    EXPECT_EQ(result.outcome_rows[2].status, DeployOutcomeStatus::SUCCEEDED);
    EXPECT_EQ(road.runner->starts.load(), 2);
  }
  const auto deploys = journal_deploys(sim, "tgt");
  ASSERT_EQ(deploys.size(), 4U);
  // The permission retry sent the document without the unknown permission.
  EXPECT_THAT(permission_deploys[1].at("files").dump(), HasSubstr("Sales.permissionset"));
  // The unexpected-error retry sent Quiet alone.
  EXPECT_THAT(deploys[3].at("package").get<std::string>(), HasSubstr("<members>Quiet</members>"));
  EXPECT_THAT(deploys[3].at("package").get<std::string>(), Not(HasSubstr("Loud")));
  EXPECT_THAT(deploys[3].at("package").get<std::string>(), Not(HasSubstr("Fine")));
}

} // namespace
} // namespace quillmark::e2e
