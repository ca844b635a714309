// Permission transfers and package deployments through the real Salesforce CLI (QM_SF_BINARY,
// from tests/sf_cli/install) against the simulated orgs, over the server's own port adapters:
// an FLS transfer that halves its batches around the container the target refuses, a package
// that carries the permission documents its plan changed, a transfer cancelled between two
// batches, and a batch whose deploy command outlives its time-out (fake_sf). Each road counts
// the `sf` processes it starts.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apex_class_meta.h"
#include "build_paths.h"
#include "cli/gateway.h"
#include "documents/permission_reader.h"
#include "main/ports/package_deploy_port.h"
#include "main/ports/permission_ports.h"
#include "permission_sync/cli_permission_batch_deployer.h"
#include "permission_sync/fls_orchestrator.h"
#include "retrieval/permission_retrieve.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using documents::PermissionComponentKey;
using domain::PermissionContainerKind;
using json::Json;
using permission_sync::PermissionComponentOutcome;
using permission_sync::PermissionDeployStatus;
using Strings = std::vector<std::string>;

class FlagProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

const domain::PermissionSubject kAccountService = domain::ApexClassSubject{"AccountService"};
constexpr std::string_view kOpsRefusal = "In field: apexClass - no ApexClass named AccountService";

std::string permission_set_document(std::string_view name, bool enabled) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<PermissionSet xmlns="http://soap.sforce.com/2006/04/metadata">
    <classAccesses>
        <apexClass>AccountService</apexClass>
        <enabled>)") +
         (enabled ? "true" : "false") + R"(</enabled>
    </classAccesses>
    <label>)" +
         std::string(name) + R"(</label>
</PermissionSet>
)";
}

// The simulator's own orgs, plus the permission sets Audit, Ops and Sales in both: the source
// grants AccountService in each, the target in none (as with Billing already).
fs::path permission_fixtures(const fs::path& root) {
  const fs::path fixtures = root / "fixtures";
  fs::copy(test_support::source_root() / "tests/sim_org/fixtures/orgs", fixtures,
           fs::copy_options::recursive);
  for (const char* name : {"Audit", "Ops", "Sales"}) {
    for (const auto& [alias, enabled] : {std::pair{"src", true}, std::pair{"tgt", false}}) {
      std::ofstream(fixtures / alias / "metadata/permissionsets" /
                    (std::string(name) + ".permissionset"))
          << permission_set_document(name, enabled);
    }
  }
  return fixtures;
}

// The target refuses the Ops permission set in every deployment that carries it.
Json ops_refused_config() {
  return Json{
      {"tgt",
       {{"deploy",
         {{"componentFailures", Json::array({{{"type", "PermissionSet"},
                                              {"fullName", "Ops"},
                                              {"problem", std::string(kOpsRefusal)}}})}}}}}};
}

// The files of every deploy the org received, in the order received.
std::vector<Strings> deployed_files(const SimulatedOrg& org, std::string_view alias) {
  std::vector<Strings> deploys;
  for (const Json& deploy : org.journal_entries(alias, "deploy")) {
    deploys.push_back(deploy.at("files").get<Strings>());
  }
  return deploys;
}

Strings permission_set_files(std::initializer_list<const char*> names) {
  Strings files;
  for (const char* name : names) {
    files.push_back(std::string("permissionsets/") + name + ".permissionset");
  }
  return files;
}

// One line per row, so that a road can state every container's outcome at once.
Strings describe(const std::vector<domain::PermissionTransferRow>& rows) {
  Strings lines;
  for (const domain::PermissionTransferRow& row : rows) {
    lines.push_back(row.container + " " +
                    std::string(domain::permission_transfer_status_name(row.status)) + ": " +
                    row.message);
  }
  return lines;
}

struct PermissionRoad {
  PermissionRoad(const std::map<std::string, std::string>& environment, const char* sf)
      : runner(std::make_shared<SimulatorRunner>(environment)),
        cli(std::make_shared<const cli::CliGateway>(sf, runner)) {}

  // Whether AccountService is enabled in each named permission set of `alias`, as a fresh
  // retrieve reads it back.
  std::map<std::string, bool> account_service_access(const fs::path& workspace_root,
                                                     std::string_view alias,
                                                     std::initializer_list<const char*> names) {
    retrieval::PermissionKeys keys;
    for (const char* name : names) {
      keys.insert(PermissionComponentKey{PermissionContainerKind::PermissionSet, name});
    }
    const retrieval::RetrieveSettings settings = retrieval::new_permission_retrieve_settings(
        {workspace_root, workspace_root / "tideloom"}, cli);
    auto retrieved = retrieval::retrieve_permission_metadata(settings, alias, alias, keys, {},
                                                             {kAccountService}, probe);
    std::map<std::string, bool> access;
    if (!retrieved) {
      ADD_FAILURE() << retrieval::display_metadata_retrieve_error(retrieved.error().error);
      return access;
    }
    for (const auto& [key, file] : retrieved->source_files) {
      auto document = documents::load_permission_document(file, key);
      if (!document) {
        ADD_FAILURE() << document.error();
        continue;
      }
      const auto grant = document->grants.find(kAccountService);
      access[key.full_name] = grant != document->grants.end() &&
                              grant->second == domain::PermissionGrant(domain::EnabledAccess{true});
    }
    return access;
  }

  std::shared_ptr<SimulatorRunner> runner;
  std::shared_ptr<const cli::CliGateway> cli;
  FlagProbe probe;
};

fs::path fresh_root(std::string_view name) {
  const fs::path root = fs::path(std::getenv("HOME")) / name;
  fs::remove_all(root);
  fs::create_directories(root / "workspace");
  return root;
}

// The roads through the pinned CLI: each starts its own simulated orgs under a fresh root.
class PermissionDeployRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sf = std::getenv("QM_SF_BINARY");
    if (sf == nullptr || *sf == '\0') {
      GTEST_SKIP()
          << "QM_SF_BINARY does not name the Salesforce CLI (tests/sf_cli/install prints it)";
    }
    sf_ = sf;
  }

  // False (with the failure recorded) when the simulator did not start.
  bool start_orgs(std::string_view name, const Json& config, bool permission_sets) {
    root_ = fresh_root(name);
    auto org = SimulatedOrg::start(root_ / "sim", config,
                                   permission_sets ? permission_fixtures(root_) : fs::path());
    if (!org) {
      ADD_FAILURE() << org.error();
      return false;
    }
    org_ = std::move(*org);
    return true;
  }

  PermissionRoad road() const { return PermissionRoad(org_->environment(), sf_); }

  const char* sf_ = nullptr;
  fs::path root_;
  std::unique_ptr<SimulatedOrg> org_;
};

TEST_F(PermissionDeployRoad, AnFlsTransferHalvesAroundTheContainerTheTargetRefuses) {
  ASSERT_TRUE(start_orgs("fls-transfer-road", ops_refused_config(), true));
  const fs::path& root = root_;
  PermissionRoad road = this->road();
  auto synchronizer = server::ports::make_permission_synchronizer(
      root / "workspace", progress::new_disabled_progress_reporter(), road.cli,
      server::ports::cli_permission_deployer_factory(road.cli, "65.0"));
  const domain::FlsSelection selection{.fields = {}, .other_subjects = {kAccountService}};

  const auto rows =
      synchronizer(domain::AuthorizedOrg{.alias = "src"}, domain::AuthorizedOrg{.alias = "tgt"},
                   selection, domain::FlsMode::ALL, std::nullopt, road.probe);

  ASSERT_TRUE(rows) << app_ports::workflow_error_text(rows.error());
  const std::string deployed{permission_sync::kPermissionDeployed};
  EXPECT_EQ(describe(*rows),
            (Strings{"Admin SKIPPED: The permission requires no change.",
                     "Audit UPDATED: " + deployed, "Billing UPDATED: " + deployed,
                     "Ops FAILED: " + std::string(kOpsRefusal), "Sales UPDATED: " + deployed}));
  // The whole batch, the good half, the half with Ops, then Ops and Sales alone.
  EXPECT_EQ(deployed_files(*org_, "tgt"),
            (std::vector<Strings>{permission_set_files({"Audit", "Billing", "Ops", "Sales"}),
                                  permission_set_files({"Audit", "Billing"}),
                                  permission_set_files({"Ops", "Sales"}),
                                  permission_set_files({"Ops"}), permission_set_files({"Sales"})}));
  // Each org's containers and its two inventories, the retrieve of each side (no container
  // needs a licence, so none is listed), and the five deploys.
  EXPECT_EQ(road.runner->starts.load(), 13);
  EXPECT_EQ(
      road.account_service_access(root / "workspace", "tgt", {"Audit", "Billing", "Ops", "Sales"}),
      (std::map<std::string, bool>{
          {"Audit", true}, {"Billing", true}, {"Ops", false}, {"Sales", true}}));
  // Nothing of the transfer stays in the workspace.
  EXPECT_TRUE(fs::is_empty(root / "workspace" / "tideloom"));
}

// A new Apex class as a comparison would hand it to the package port.
domain::ComparisonRow apex_class_row(const fs::path& retrieved, const std::string& name) {
  const fs::path companion = retrieved / "classes" / (name + ".cls-meta.xml");
  fs::create_directories(companion.parent_path());
  std::ofstream(companion) << kApexClassMeta;
  return domain::ComparisonRow{
      .snapshot = {.key = {metadata_types::MetadataType::ApexClass, name},
                   .path = companion,
                   .metadata = std::string(kApexClassMeta),
                   .body = domain::SourceBody{"classes/" + name + ".cls",
                                              "public class " + name + " {}\n"}},
      .deployable = true,
      .change = domain::ChangeKind::ADD,
  };
}

Strings describe(const std::vector<packaging::DeployOutcomeRow>& rows) {
  static constexpr std::array<std::string_view, 3> kStatus{"SUCCEEDED", "FAILED", "NOT_ATTEMPTED"};
  Strings lines;
  for (const packaging::DeployOutcomeRow& row : rows) {
    lines.push_back(row.name + " " + std::string(kStatus.at(static_cast<std::size_t>(row.status))) +
                    ": " + row.message);
  }
  return lines;
}

TEST_F(PermissionDeployRoad, APackageCarriesItsComponentsAndThePermissionsItsPlanChanged) {

  const Json config = Json::parse(R"({"tgt": {"deploy": {"componentFailures": [
      {"type": "ApexClass", "fullName": "BrokenService", "problem": "Unexpected token '('.",
       "lineNumber": 1}]}}})");
  ASSERT_TRUE(start_orgs("package-deploy-road", config, false));
  const fs::path& root = root_;
  const fs::path retrieved = root / "retrieved/force-app/main/default";
  const domain::AuthorizedOrg source{.alias = "src"};

  // All or nothing, no permissions: one deploy command, one row.
  PermissionRoad clean = road();
  auto clean_port = server::ports::make_package_deployer(
      root / "workspace", progress::new_disabled_progress_reporter(), clean.cli,
      server::ports::make_package_permission_planner(root / "workspace", clean.cli));
  const std::vector<domain::ComparisonRow> clean_rows{apex_class_row(retrieved, "RegionReader")};
  const auto clean_result = clean_port(clean_rows, {}, domain::FlsMode::ADDITIVE, std::nullopt,
                                       domain::DeployMode::ALL_OR_NOTHING, std::nullopt, source,
                                       "tgt", "65.0", clean.probe);
  ASSERT_TRUE(clean_result) << app_ports::workflow_error_text(clean_result.error());
  EXPECT_EQ(describe(clean_result->outcome_rows),
            Strings{"RegionReader SUCCEEDED: Component deployed successfully."});
  EXPECT_TRUE(clean_result->permission_rows.empty());
  EXPECT_EQ(clean_result->deployed_component_count, 1U);
  EXPECT_EQ(clean.runner->starts.load(), 1);

  // Best effort with a permission transfer: the refused class fails alone, the good class and
  // the permission set the plan changed go in with it.
  PermissionRoad planned = road();
  auto planned_port = server::ports::make_package_deployer(
      root / "workspace", progress::new_disabled_progress_reporter(), planned.cli,
      server::ports::make_package_permission_planner(root / "workspace", planned.cli));
  const std::vector<domain::ComparisonRow> rows{apex_class_row(retrieved, "InvoiceReader"),
                                                apex_class_row(retrieved, "BrokenService")};
  const domain::FlsSelection selection{.fields = {}, .other_subjects = {kAccountService}};
  const auto result = planned_port(
      rows, selection, domain::FlsMode::ADDITIVE,
      std::set<PermissionComponentKey>{{PermissionContainerKind::PermissionSet, "Billing"}},
      domain::DeployMode::BEST_EFFORT, std::nullopt, source, "tgt", "65.0", planned.probe);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  EXPECT_EQ(describe(result->outcome_rows),
            (Strings{"InvoiceReader SUCCEEDED: Component deployed successfully.",
                     "BrokenService FAILED: Unexpected token '('."}));
  // Admin was not chosen; Billing went in with the package.
  EXPECT_EQ(describe(result->permission_rows),
            (Strings{"Admin SKIPPED: Not selected for permission transfer.",
                     "Billing UPDATED: " + std::string(permission_sync::kPermissionDeployed)}));
  // Each org's containers and its two inventories, the retrieve of each side, and the one
  // deploy.
  EXPECT_EQ(planned.runner->starts.load(), 9);

  const std::vector<Strings> deploys = deployed_files(*org_, "tgt");
  ASSERT_EQ(deploys.size(), 2U);
  EXPECT_EQ(deploys[0], (Strings{"classes/RegionReader.cls", "classes/RegionReader.cls-meta.xml"}));
  EXPECT_EQ(deploys[1], (Strings{"classes/BrokenService.cls", "classes/BrokenService.cls-meta.xml",
                                 "classes/InvoiceReader.cls", "classes/InvoiceReader.cls-meta.xml",
                                 "permissionsets/Billing.permissionset"}));
  EXPECT_EQ(planned.account_service_access(root / "workspace", "tgt", {"Billing"}),
            (std::map<std::string, bool>{{"Billing", true}}));
  // Neither the package folders nor the plan's retrieve stay behind.
  EXPECT_TRUE(fs::is_empty(root / "workspace" / "tideloom"));
}

// Deploys through an inner deployer and cancels the operation once `batches` have been
// deployed, as a user pressing cancel while the next batch is being prepared would.
class CancelAfterBatches final : public permission_sync::PermissionBatchDeployer {
 public:
  CancelAfterBatches(std::shared_ptr<permission_sync::PermissionBatchDeployer> inner,
                     FlagProbe& probe, int batches)
      : inner_(std::move(inner)), probe_(probe), batches_left_(batches) {}

  permission_sync::PermissionBatchOutcome
  deploy_permission_batch(const std::vector<permission_sync::PermissionMetadataComponent>& batch,
                          std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const override {
    auto answer = inner_->deploy_permission_batch(batch, target_alias, probe);
    if (--batches_left_ == 0) {
      probe_.cancelled = true;
    }
    return answer;
  }

 private:
  std::shared_ptr<permission_sync::PermissionBatchDeployer> inner_;
  FlagProbe& probe_;
  mutable int batches_left_;
};

std::vector<permission_sync::PermissionMetadataComponent>
granting_permission_sets(std::initializer_list<const char*> names) {
  std::vector<permission_sync::PermissionMetadataComponent> components;
  for (const char* name : names) {
    components.push_back(
        {{PermissionContainerKind::PermissionSet, name}, permission_set_document(name, true)});
  }
  return components;
}

PermissionComponentOutcome outcome(PermissionDeployStatus status, std::string_view message) {
  return {status, std::string(message)};
}

TEST_F(PermissionDeployRoad, ACancelBetweenBatchesKeepsWhatWasDeployedAndDeploysNothingMore) {
  ASSERT_TRUE(start_orgs("permission-cancel-road", ops_refused_config(), true));
  const fs::path& root = root_;
  PermissionRoad road = this->road();
  const CancelAfterBatches deployer(permission_sync::new_permission_batch_deployer(
                                        packaging::make_cli_deploy_gateway(road.cli, {}),
                                        {root / "workspace", root / "workspace" / "tideloom"},
                                        "65.0"),
                                    road.probe, 2);

  const permission_sync::PermissionOutcomeMap outcomes =
      permission_sync::deploy_permission_components(
          deployer, granting_permission_sets({"Audit", "Billing", "Ops", "Sales"}), "tgt",
          road.probe);

  const auto key = [](const char* name) {
    return PermissionComponentKey{PermissionContainerKind::PermissionSet, name};
  };
  EXPECT_EQ(outcomes, (permission_sync::PermissionOutcomeMap{
                          {key("Audit"), outcome(PermissionDeployStatus::SUCCEEDED,
                                                 permission_sync::kPermissionDeployed)},
                          {key("Billing"), outcome(PermissionDeployStatus::SUCCEEDED,
                                                   permission_sync::kPermissionDeployed)},
                          {key("Ops"), outcome(PermissionDeployStatus::NOT_ATTEMPTED,
                                               permission_sync::kCancelledBeforeBatch)},
                          {key("Sales"), outcome(PermissionDeployStatus::NOT_ATTEMPTED,
                                                 permission_sync::kCancelledBeforeBatch)}}));
  EXPECT_EQ(deployed_files(*org_, "tgt"),
            (std::vector<Strings>{permission_set_files({"Audit", "Billing", "Ops", "Sales"}),
                                  permission_set_files({"Audit", "Billing"})}));
  EXPECT_EQ(road.runner->starts.load(), 2);
  road.probe.cancelled = false;
  EXPECT_EQ(road.account_service_access(root / "workspace", "tgt", {"Audit", "Billing", "Sales"}),
            (std::map<std::string, bool>{{"Audit", true}, {"Billing", true}, {"Sales", false}}));
}

TEST(PermissionTimeoutRoad, ABatchWhoseDeployOutlivesItsTimeOutFailsEveryContainerAsTimedOut) {
  const fs::path root = fresh_root("permission-timeout-road");
  // fake_sf answers the deploy start only after ten seconds.
  fs::create_directories(root / "scenario");
  std::ofstream(root / "scenario" / "scenario.json")
      << R"({"rules": [{"words": ["project", "deploy", "start"], "sleepMs": 10000,
                        "stdout": {"status": 0, "result": {"status": "Succeeded"}}}]})";
  auto runner = std::make_shared<SimulatorRunner>(
      std::map<std::string, std::string>{{"FAKE_SF_SCENARIO", (root / "scenario").string()}});
  auto cli = std::make_shared<const cli::CliGateway>(
      test_support::built_program(QM_FAKE_SF_BINARY).string(), runner);
  packaging::CliDeployOptions options;
  options.timeout = std::chrono::seconds(1);
  const auto deployer = permission_sync::new_permission_batch_deployer(
      packaging::make_cli_deploy_gateway(cli, options),
      {root / "workspace", root / "workspace" / "tideloom"}, "65.0");
  FlagProbe probe;

  const permission_sync::PermissionOutcomeMap outcomes =
      permission_sync::deploy_permission_components(
          *deployer, granting_permission_sets({"Audit", "Billing"}), "tgt", probe);

  const PermissionComponentOutcome timed_out =
      outcome(PermissionDeployStatus::FAILED, "Salesforce CLI timed out with no recoverable job.");
  EXPECT_EQ(outcomes, (permission_sync::PermissionOutcomeMap{
                          {{PermissionContainerKind::PermissionSet, "Audit"}, timed_out},
                          {{PermissionContainerKind::PermissionSet, "Billing"}, timed_out}}));
  // A time-out is fatal: no halving, no second command.
  EXPECT_EQ(runner->starts.load(), 1);
  EXPECT_TRUE(fs::is_empty(root / "workspace" / "tideloom"));
}

} // namespace
} // namespace quillmark::e2e
