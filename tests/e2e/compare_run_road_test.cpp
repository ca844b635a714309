// The compare run through the pinned Salesforce CLI (QM_SF_BINARY) against the simulated orgs,
// with the ports the server composes: the org list, the target's object catalogue, the incremental
// source retrievals of the expansion iterations, the Tooling-API auto-selection and the final
// retrieval of the target side, up to the hand-over to row building. The number of `sf` starts
// of one compare is kept here, so that a change that adds CLI calls is noticed.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/compare_run.h"
#include "app/comparison_session_assembly.h"
#include "cli/cli_response_cache.h"
#include "cli/gateway.h"
#include "main/composition_root.h"
#include "progress/progress_reporter.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using domain::SelectionMap;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

class CompareRunNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// What the run handed to row building.
struct HandedOver {
  SelectionMap selection;
  std::set<std::string> missing_objects;
  std::optional<domain::DependencyDiscovery::Found> discovery;
  domain::DependencyWarnings warnings;
  fs::path target_project;
};

TEST(CompareRunRoad, AnApexClassPullsInWhatItReferencesAndBothSidesAreRetrieved) {
  const char* sf = std::getenv("QM_SF_BINARY");
  if (sf == nullptr || *sf == '\0') {
    GTEST_SKIP() << "QM_SF_BINARY is not set; set it to the path tests/sf_cli/install prints";
  }
  const fs::path root = fs::path(std::getenv("HOME")) / "compare-run-road";
  fs::remove_all(root);
  fs::create_directories(root / "workspace");
  auto org = SimulatedOrg::start(root / "sim", json::Json());
  ASSERT_TRUE(org) << org.error();
  auto runner = std::make_shared<SimulatorRunner>((*org)->environment());
  // The workflow turns the response cache on for the span of a compare: the iterations ask the
  // Tooling API the same questions again and must not start `sf` for them.
  const auto cache = cli::new_cli_response_cache();
  cli::reset_cli_response_cache(*cache, true);
  const auto gateway = std::make_shared<const cli::CliGateway>(
      cli::gateway_with_response_cache(cli::CliGateway(sf, runner), cache));
  app_ports::AppPorts ports = server::compose_app_ports(
      gateway, progress::new_disabled_progress_reporter(), root / "workspace");

  std::optional<HandedOver> handed;
  app::CompareRoads roads;
  roads.revenue_cloud_documents = [](const decltype(app_ports::AppPorts::bundle_document_writer)&,
                                     const SelectionMap&, const app::OrgPair&, std::string_view,
                                     const retrieval::Workspace&, app_ports::Probe)
      -> std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> {
    return app_ports::RevenueCloudDocumentsResult{};
  };
  roads.org_to_org = [&handed](const app::OrgComparisonInputs& inputs,
                               app_ports::Probe) -> app::ComparisonResult {
    handed = HandedOver{inputs.selection, inputs.retrieved.missing_objects,
                        inputs.tooling_dependencies == nullptr
                            ? std::nullopt
                            : std::optional(*inputs.tooling_dependencies),
                        inputs.warnings, inputs.retrieved.workspace->target_project()};
    return app::new_comparison_session({}, inputs.retrieved.workspace);
  };

  domain::AuthorizedOrg source_org;
  source_org.alias = "src";
  domain::AuthorizedOrg target_org;
  target_org.alias = "tgt";
  const domain::Endpoint source = source_org;
  const domain::Endpoint target = target_org;
  const SelectionMap selection = {{MetadataType::ApexClass, {"AccountServiceTest"}}};
  const CompareRunNeverCancelled probe;
  auto session = app::run_comparison(ports, roads, {source, target, selection}, probe);
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());
  ASSERT_TRUE(handed);

  // The test class needs the class it tests; that class reads a field of Account and one of
  // Invoice__c, so both objects' fields come along, and the custom object itself.
  const SelectionMap expanded = {
      {MetadataType::CustomField, {"Account", "Invoice__c"}},
      {MetadataType::CustomObject, {"Invoice__c"}},
      {MetadataType::ApexClass, {"AccountService", "AccountServiceTest"}},
  };
  EXPECT_EQ(handed->selection, expanded);
  ASSERT_TRUE(handed->discovery);
  const ComponentKey test_class{MetadataType::ApexClass, "AccountServiceTest"};
  const std::set<ComponentKey> tested_class = {{MetadataType::ApexClass, "AccountService"}};
  EXPECT_EQ(handed->discovery->dependencies.at(test_class), tested_class);
  EXPECT_TRUE(handed->warnings.empty()) << ::testing::PrintToString(handed->warnings);
  EXPECT_TRUE(fs::is_regular_file(handed->target_project /
                                  "force-app/main/default/classes/AccountService.cls"));
  // The version check and the org list; the target's object catalogue; three incremental
  // source retrievals and the one of the target side; the ApexClass listing once; and the
  // Tooling queries that only new components need (seven over the three iterations; the
  // questions asked again come from the response cache).
  EXPECT_EQ(runner->starts.load(), 15) << "the count of sf starts of one compare";

  const fs::path workspace_root = handed->target_project.parent_path();
  session->reset();
  EXPECT_FALSE(fs::exists(workspace_root));
}

} // namespace
} // namespace quillmark::e2e
