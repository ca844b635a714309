// Dependency auto-selection through the pinned Salesforce CLI (QM_SF_BINARY) against the
// simulated source org: the metadata listing, the EntityDefinition, CustomField and
// MetadataComponentDependency Tooling queries as the real CLI sends them, and a refused chunk.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "dependency/dependency_auto_selection.h"
#include "metadata_types/type_catalogue.h"
#include "process/process_runner.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using domain::DependencyDiscovery;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Probe that never reports cancellation, so each discovery runs all its queries to their end.
class DependencyDiscoveryRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// SetUp reads the CLI path once per test, and each discover call builds its own simulated org
// under a folder the test names.
class DependencyDiscoveryRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sf = std::getenv("QM_SF_BINARY");
    // An unset or empty variable skips the test instead of failing it, so the suite still passes
    // where the pinned CLI is not installed.
    if (sf == nullptr || *sf == '\0') {
      GTEST_SKIP() << "QM_SF_BINARY is not set; set it to the path tests/sf_cli/install prints";
    }
    sf_ = sf;
  }

  // Starts the simulator with `config` and runs one discovery for `selection` in the source org.
  DependencyDiscovery discover(std::string_view name, const json::Json& config,
                               const std::vector<ComponentKey>& selection) {
    const fs::path root = fs::path(std::getenv("HOME")) / name;
    // The folder is wiped first so that simulator state left by an earlier run cannot leak into
    // this one.
    fs::remove_all(root);
    // The config shapes the simulator's answers; the refused-chunk test uses it to fail the
    // matching queries.
    auto org = SimulatedOrg::start(root / "sim", config);
    EXPECT_TRUE(org) << org.error();
    // The EXPECT above already records why the start failed; returning an empty discovery lets the
    // caller's assertions fail without touching a missing org.
    if (!org) {
      return {};
    }
    // Discovery always runs as the username of the src alias, read from the simulator's
    // description.
    const std::string username = (*org)->description()["aliases"]["src"]["username"];
    // The runner carries the simulator's environment, so the real sf process it starts talks to
    // the simulated orgs.
    auto runner = std::make_shared<SimulatorRunner>((*org)->environment());
    dependency::DependencyQueryContext context;
    context.cli = {std::make_shared<const cli::CliGateway>(sf_, runner),
                   dependency::kDependencyCommandTimeout};
    const DependencyDiscoveryRoadNeverCancelled probe;
    auto discovery = dependency::discover_dependencies(context, username, selection, probe);
    // A failed discovery is reported as CLI error text, then replaced by a default value so that
    // the test's variant checks fail visibly.
    EXPECT_TRUE(discovery) << process::cli_run_error_text(discovery.error());
    return discovery ? *discovery : DependencyDiscovery{};
  }

  std::string sf_;
};

ComponentKey apex_class(std::string_view name) {
  return {MetadataType::ApexClass, std::string(name)};
}

TEST_F(DependencyDiscoveryRoad, FindsWhatTheSelectedComponentsReference) {
  // The classes resolve through the metadata listing; the custom field through EntityDefinition
  // by name and CustomField by object; the fields they reference through CustomField by id and
  // EntityDefinition by durable id.
  const DependencyDiscovery discovery = discover("dependency-road-found", nullptr,
                                                 {apex_class("AccountService"),
                                                  apex_class("AccountServiceTest"),
                                                  {MetadataType::CustomField, "Account.Tier__c"}});
  // The outcome is either Found or Disabled; when it is not Found, the assertion prints the
  // Disabled reason.
  const auto* found = std::get_if<DependencyDiscovery::Found>(&discovery.outcome);
  ASSERT_NE(found, nullptr) << std::get<DependencyDiscovery::Disabled>(discovery.outcome).reason;
  EXPECT_EQ(found->dependencies.at(apex_class("AccountService")),
            (std::set<ComponentKey>{{MetadataType::CustomField, "Account.Region__c"},
                                    {MetadataType::CustomField, "Invoice__c.Status__c"}}));
  // A selected component that references another selected one still lists it as a dependency.
  EXPECT_EQ(found->dependencies.at(apex_class("AccountServiceTest")),
            std::set<ComponentKey>{apex_class("AccountService")});
  // No warnings and no unresolved entries mean that every reference was resolved through the
  // queries.
  EXPECT_TRUE(found->warnings.empty());
  EXPECT_TRUE(found->unresolved.empty());
}

TEST_F(DependencyDiscoveryRoad, ARefusedChunkDisablesTheDiscoveryWithTheOrgsWords) {
  // Under src, any query whose text contains "FROM MetadataComponentDependency" is answered with
  // QUERY_TIMEOUT and this message.
  const json::Json config = {{"src",
                              {{"queryFailures",
                                {{{"contains", "FROM MetadataComponentDependency"},
                                  {"code", "QUERY_TIMEOUT"},
                                  {"message", "Your query request was running for too long."}}}}}}};
  const DependencyDiscovery discovery =
      discover("dependency-road-refused", config, {apex_class("AccountService")});
  const auto* disabled = std::get_if<DependencyDiscovery::Disabled>(&discovery.outcome);
  ASSERT_NE(disabled, nullptr);
  // The reason opens with a fixed prefix, and the org's own message must also appear in it
  // unchanged.
  EXPECT_TRUE(disabled->reason.starts_with("Dependency auto-selection is disabled: Salesforce CLI "
                                           "dependency query command failed"))
      << disabled->reason;
  EXPECT_NE(disabled->reason.find("Your query request was running for too long."),
            std::string::npos)
      << disabled->reason;
}

} // namespace
} // namespace quillmark::e2e
