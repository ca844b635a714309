// The deploy run through the pinned Salesforce CLI (QM_SF_BINARY) against the simulated orgs,
// with the composed ports: a Best Effort run, and a validating run whose job a quick deploy run
// then sends on. What the target received is read from the simulator's journal, and the `sf`
// starts of each run are counted, so that a change that adds CLI calls is noticed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/comparison_session_assembly.h"
#include "cli/gateway.h"
#include "documents/apex_reader.h"
#include "main/composition_root.h"
#include "progress/progress_reporter.h"
#include "retrieval/workspace.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using domain::DeployMode;
using json::Json;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;

class RunRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// The source side's Apex classes as a comparison reads them: each a new row for the target.
std::vector<domain::ComparisonRow> class_rows(const fs::path& folder,
                                              std::initializer_list<std::string> names) {
  const fs::path classes = folder / "force-app" / "main" / "default" / "classes";
  fs::create_directories(classes);
  for (const std::string& name : names) {
    std::ofstream(classes / (name + ".cls")) << "public class " << name << " {}\n";
    std::ofstream(classes / (name + ".cls-meta.xml"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ApexClass xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
           "    <apiVersion>61.0</apiVersion>\n    <status>Active</status>\n</ApexClass>\n";
  }
  auto snapshots = documents::list_local_apex_sources(MetadataType::ApexClass,
                                                      folder / "force-app/main/default");
  EXPECT_TRUE(snapshots);
  std::vector<domain::ComparisonRow> rows;
  for (domain::ComponentSnapshot& snapshot : *snapshots) {
    rows.push_back({.snapshot = std::move(snapshot),
                    .deployable = true,
                    .body_changed = true,
                    .change = domain::ChangeKind::ADD});
  }
  return rows;
}

struct RunRoad {
  std::shared_ptr<SimulatorRunner> runner;
  std::shared_ptr<app::App> app;
  std::vector<domain::AuthorizedOrg> orgs;

  RunRoad(const SimulatedOrg& sim, const char* sf, const fs::path& workspace)
      : runner(std::make_shared<SimulatorRunner>(sim.environment())) {
    fs::create_directories(workspace);
    const auto gateway = std::make_shared<const cli::CliGateway>(sf, runner);
    app = app::new_app(
        server::compose_app_ports(gateway, progress::new_disabled_progress_reporter(), workspace));
    const RunRoadNeverCancelled probe;
    auto listed = app->list_orgs(probe);
    EXPECT_TRUE(listed) << app_ports::workflow_error_text(listed.error());
    orgs = listed.value_or(std::vector<domain::AuthorizedOrg>{});
    runner->starts = 0;
  }

  domain::AuthorizedOrg org(std::string_view alias) const {
    for (const domain::AuthorizedOrg& listed : orgs) {
      if (listed.alias == alias) {
        return listed;
      }
    }
    ADD_FAILURE() << "the simulator lists no org " << alias;
    return {};
  }

  // A comparison of src against tgt holding `rows`; the clean-up is counted.
  std::shared_ptr<comparison::ComparisonSession> session(std::vector<domain::ComparisonRow> rows,
                                                         std::shared_ptr<int> cleanups) const {
    comparison::ComparisonContents contents;
    const domain::AuthorizedOrg source = org("src");
    const domain::AuthorizedOrg target = org("tgt");
    contents.source_side = source;
    contents.target_side = target;
    contents.source_username = source.username;
    contents.target_username = target.username;
    contents.source_org_id = source.org_id;
    contents.target_org_id = target.org_id;
    contents.rows = std::move(rows);
    contents.api_version = "61.0";
    contents.target_org_class = comparison::TargetOrgClass::NonProduction;
    return std::make_shared<comparison::ComparisonSession>(
        std::move(contents), comparison::WorkspaceRelease{
                                 nullptr, [cleanups]() -> std::optional<app_ports::WorkflowError> {
                                   ++*cleanups;
                                   return std::nullopt;
                                 }});
  }
};

std::set<ComponentKey> keys_of(const std::vector<domain::ComparisonRow>& rows) {
  std::set<ComponentKey> keys;
  for (const domain::ComparisonRow& row : rows) {
    keys.insert(row.key());
  }
  return keys;
}

TEST(DeployRunRoad, ABestEffortRunAndAValidationSentOnByAQuickDeploy) {
  const char* sf = std::getenv("QM_SF_BINARY");
  if (sf == nullptr || *sf == '\0') {
    GTEST_SKIP() << "QM_SF_BINARY is not set; set it to the path tests/sf_cli/install prints";
  }
  const fs::path root = fs::path(std::getenv("HOME")) / "deploy-run-road";
  fs::remove_all(root);
  auto org = SimulatedOrg::start(root / "sim", Json());
  ASSERT_TRUE(org) << org.error();
  const SimulatedOrg& sim = **org;
  const RunRoadNeverCancelled probe;

  // Best Effort: both classes reach the target in one package.
  RunRoad best_effort(sim, sf, root / "workspace-best-effort");
  const auto cleanups = std::make_shared<int>(0);
  const auto rows = class_rows(root / "best-effort", {"RoadReader", "RoadWriter"});
  const auto session = best_effort.session(rows, cleanups);
  const auto deployed =
      best_effort.app->run_deployment(session, keys_of(rows), domain::FlsMode::NONE, std::nullopt,
                                      DeployMode::BEST_EFFORT, std::nullopt, probe);
  ASSERT_TRUE(deployed) << app_ports::workflow_error_text(deployed.error());
  ASSERT_EQ(deployed->outcome_rows.size(), 2U);
  for (const packaging::DeployOutcomeRow& row : deployed->outcome_rows) {
    EXPECT_EQ(row.status, DeployOutcomeStatus::SUCCEEDED) << row.name << ": " << row.message;
  }
  EXPECT_EQ(deployed->deployed_component_count, 2U);
  EXPECT_FALSE(deployed->validated_deployment);
  EXPECT_NE(deployed->summary.find("Apex Class RoadReader [SUCCEEDED]"), std::string::npos)
      << deployed->summary;
  EXPECT_EQ(*cleanups, 1);
  // The reviewed-org check twice (before the record step and before the package), each a
  // version check and the org list, then the deploy start.
  EXPECT_EQ(best_effort.runner->starts.load(), 5) << "the count of sf starts of one deploy run";

  // Validate only with a chosen test: nothing lands, the job is kept for the quick deploy.
  RunRoad validating(sim, sf, root / "workspace-validate");
  const auto quick_rows = class_rows(root / "validate", {"QuickService", "QuickServiceTest"});
  const auto validation = validating.app->run_deployment(
      validating.session(quick_rows, cleanups), keys_of(quick_rows), domain::FlsMode::NONE,
      std::nullopt, DeployMode::VALIDATE_ONLY, std::vector<std::string>{"QuickServiceTest"}, probe);
  ASSERT_TRUE(validation) << app_ports::workflow_error_text(validation.error());
  ASSERT_TRUE(validation->validated_deployment) << validation->summary;
  EXPECT_EQ(validation->validated_deployment->target_alias, validating.org("tgt").username);
  EXPECT_EQ(validation->validated_deployment->component_count, 2U);
  EXPECT_EQ(validation->test_counts, (packaging::DeployTestCounts{1, 0}));
  EXPECT_EQ(validating.runner->starts.load(), 5) << "the count of sf starts of one validation";

  const auto quick = validating.app->quick_deploy(*validation->validated_deployment, probe);
  ASSERT_TRUE(quick) << app_ports::workflow_error_text(quick.error());
  EXPECT_TRUE(quick->quick_deploy_performed);
  EXPECT_FALSE(quick->validated_deployment);
  EXPECT_EQ(quick->deploy_mode, DeployMode::ALL_OR_NOTHING);
  std::set<std::string> quick_deployed;
  for (const packaging::DeployOutcomeRow& row : quick->outcome_rows) {
    EXPECT_EQ(row.status, DeployOutcomeStatus::SUCCEEDED) << row.name << ": " << row.message;
    quick_deployed.insert(row.name);
  }
  EXPECT_EQ(quick_deployed, (std::set<std::string>{"QuickService", "QuickServiceTest"}));
  EXPECT_EQ(validating.runner->starts.load(), 6) << "one more start for the quick deploy";

  // The target received the Best Effort package and the validation, each with its classes and
  // the options of its mode; the quick deploy applied the validated files.
  const std::vector<Json> deploys = sim.journal_entries("tgt", "deploy");
  ASSERT_EQ(deploys.size(), 3U);
  const std::string best_effort_files = deploys[0].at("files").dump();
  EXPECT_NE(best_effort_files.find("classes/RoadReader.cls"), std::string::npos);
  EXPECT_NE(best_effort_files.find("classes/RoadWriter.cls"), std::string::npos);
  EXPECT_EQ(deploys[0].at("options").value("rollbackOnError", ""), "false");
  const std::string validation_files = deploys[1].at("files").dump();
  EXPECT_NE(validation_files.find("classes/QuickService.cls"), std::string::npos);
  EXPECT_EQ(deploys[1].at("options").value("checkOnly", ""), "true");
  EXPECT_EQ(deploys[1].at("options").value("runTests", Json()), Json::array({"QuickServiceTest"}));
  EXPECT_EQ(deploys[2].at("options").value("checkOnly", ""), "false");
  EXPECT_EQ(deploys[2].at("files"), deploys[1].at("files"));
  EXPECT_EQ(*cleanups, 2);
}

} // namespace
} // namespace quillmark::e2e
