// The comparison retrieve of both sides through the real Salesforce CLI (QM_SF_BINARY, from
// tests/sf_cli/install) against the simulated orgs: each side's files land in its own project of
// one workspace, and the number of CLI starts is what the two sides need.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "cli/gateway.h"
#include "process/process_runner.h"
#include "retrieval/retrieve.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using metadata_types::MetadataType;

// Reads the whole file in binary mode, so the comparison with the fixture is byte for byte and
// line endings stay as written.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `root`, relative to it.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> files;
  // A recursive_directory_iterator throws when `root` does not exist, so a side that produced no
  // force-app tree fails the test here rather than yielding an empty set.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.insert(fs::relative(entry.path(), root).string());
    }
  }
  return files;
}

// A probe that never reports cancellation, so both retrieves run to their end.
class ComparisonRetrieveRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

TEST(ComparisonRetrieveRoad, BothOrgsLandTheirFilesInTheirOwnProject) {
  const char* sf = std::getenv("QM_SF_BINARY");
  if (sf == nullptr || *sf == '\0') {
    GTEST_SKIP()
        << "QM_SF_BINARY does not name the Salesforce CLI (tests/sf_cli/install prints it)";
  }
  // The root is wiped first so that files from an earlier run cannot satisfy the checks below.
  const fs::path root = fs::path(std::getenv("HOME")) / "comparison-retrieve-road";
  fs::remove_all(root);
  fs::create_directories(root / "workspace");
  auto org = SimulatedOrg::start(root / "sim", json::Json());
  ASSERT_TRUE(org) << org.error();
  // The runner is shared with the gateway, and its start counter is what the final count of two
  // reads.
  auto runner = std::make_shared<SimulatorRunner>((*org)->environment());
  retrieval::RetrieveSettings settings{
      .workspace_location = {root / "workspace", root / "workspace" / "tideloom"},
      .api_version = "65.0",
      .command_timeout = std::chrono::seconds(300),
      .cli_gateway = std::make_shared<const cli::CliGateway>(sf, runner),
  };
  const domain::SelectionMap selection = {
      {MetadataType::CustomObject, {"Account", "Invoice__c"}},
      {MetadataType::ApexClass, {"AccountService"}},
      {MetadataType::LightningComponentBundle, {"invoiceCard"}},
      {MetadataType::Layout, {"Account-Account Layout"}},
      {MetadataType::Flow, {"Route_Invoices"}},
  };
  const ComparisonRetrieveRoadNeverCancelled probe;

  // The source side creates the workspace; both requested objects exist in the source org, so it
  // reports no missing objects.
  auto source = retrieval::retrieve_metadata_to_new_workspace(
      settings, "src", "tgt", selection, {"Account", "Invoice__c"}, false, probe);
  ASSERT_TRUE(source) << retrieval::display_metadata_retrieve_error(source.error().error);
  const retrieval::Workspace& workspace = *source->workspace;
  EXPECT_TRUE(source->missing_objects.empty());
  // The target retrieve reuses the source's workspace instead of making its own; its result names
  // the objects missing on the target, here only Invoice__c.
  auto target = retrieval::retrieve_metadata_to_workspace(settings, "src", "tgt", workspace, {},
                                                          selection, {"Account"}, true, probe);
  ASSERT_TRUE(target) << retrieval::display_metadata_retrieve_error(target.error().error);
  EXPECT_EQ(*target, std::set<std::string>{"Invoice__c"});

  const fs::path source_root = workspace.source_project() / "force-app/main/default";
  const fs::path target_root = workspace.target_project() / "force-app/main/default";
  const std::set<std::string> source_files = files_below(source_root);
  // The source project must hold every selected kind: the class, both objects with a field each,
  // the layout, the flow and the LWC bundle files.
  for (const char* expected :
       {"classes/AccountService.cls", "classes/AccountService.cls-meta.xml",
        "objects/Account/Account.object-meta.xml",
        "objects/Account/fields/Region__c.field-meta.xml",
        "objects/Invoice__c/Invoice__c.object-meta.xml",
        "objects/Invoice__c/fields/Amount__c.field-meta.xml",
        "layouts/Account-Account Layout.layout-meta.xml", "flows/Route_Invoices.flow-meta.xml",
        "lwc/invoiceCard/invoiceCard.js", "lwc/invoiceCard/invoiceCard.js-meta.xml"}) {
    EXPECT_TRUE(source_files.contains(expected)) << expected;
  }
  const std::set<std::string> target_files = files_below(target_root);
  EXPECT_TRUE(target_files.contains("classes/AccountService.cls"));
  EXPECT_TRUE(target_files.contains("objects/Account/Account.object-meta.xml"));
  EXPECT_TRUE(target_files.contains("flows/Route_Invoices.flow-meta.xml"));
  // Any file under the Invoice__c object or the lwc folder in the target project fails the test,
  // since the target reported that object as missing.
  for (const std::string& file : target_files) {
    EXPECT_FALSE(file.starts_with("objects/Invoice__c")) << file;
    EXPECT_FALSE(file.starts_with("lwc/")) << file;
  }
  // The flow's status differs between the sides (Active in the source, Draft in the target), which
  // shows that each project was filled from its own org.
  EXPECT_NE(read_file(source_root / "flows/Route_Invoices.flow-meta.xml").find("Active"),
            std::string::npos);
  EXPECT_NE(read_file(target_root / "flows/Route_Invoices.flow-meta.xml").find("Draft"),
            std::string::npos);
  // The retrieved class must match the simulator's source fixture exactly.
  EXPECT_EQ(read_file(source_root / "classes/AccountService.cls"),
            read_file(test_support::source_root() /
                      "tests/sim_org/fixtures/orgs/src/metadata/classes/AccountService.cls"));
  // One retrieve per side, nothing else.
  EXPECT_EQ(runner->starts.load(), 2);

  // The root is captured before the reset because resetting the owning pointer removes the
  // workspace directory, which the last check confirms.
  const fs::path workspace_root = workspace.root();
  source->workspace.reset();
  EXPECT_FALSE(fs::exists(workspace_root));
}

} // namespace
} // namespace quillmark::e2e
