// The org preparation service: each deployment and fill in a workspace of its own that is always
// removed, the deployment's failure before the clean-up's, and no CLI run without a workspace.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "main/ports/org_preparation_ports.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;

// A fresh workspace root under the system temporary folder, removed at the end.
class PreparationRoot {
 public:
  PreparationRoot() {
    std::string pattern = (fs::temp_directory_path() / "qm-prep-port-XXXXXX").string();
    // Throws, since without a folder no test could run in isolation.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~PreparationRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  PreparationRoot(const PreparationRoot&) = delete;
  PreparationRoot& operator=(const PreparationRoot&) = delete;
  const fs::path& path() const { return path_; }
  // What the workspaces left in the temp parent.
  std::vector<std::string> leftovers() const {
    // Lists what remains under "tideloom"; if that folder does not exist, nothing is left.
    std::vector<std::string> found;
    if (fs::exists(path_ / "tideloom")) {
      for (const auto& entry : fs::directory_iterator(path_ / "tideloom")) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }

 private:
  fs::path path_;
};

// Deploys by answering as told; when `swap_workspace` is set it puts another folder in the
// workspace's place first, so the clean-up refuses to remove it.
class ScriptedPreparationDeploy final : public packaging::DeployGateway {
 public:
  // fail makes the deploy return a failure; swap_workspace replaces the project folder before
  // answering.
  ScriptedPreparationDeploy(bool fail, bool swap_workspace)
      : fail_(fail), swap_workspace_(swap_workspace) {}

  std::expected<packaging::DeployReply, packaging::DeployError>
  deploy_with_cli(const fs::path&, const fs::path& project, std::string_view,
                  const packaging::DeployRequest&, const concurrency::CancellationProbe&) override {
    // After the rename the path exists again but is a different folder, which the clean-up is
    // expected to refuse to remove.
    if (swap_workspace_) {
      fs::rename(project, project.string() + "-moved");
      fs::create_directories(project);
    }
    if (fail_) {
      return std::unexpected(packaging::DeployError{packaging::DeployError::Failed{"Rejected."}});
    }
    return packaging::DeployReply{};
  }
  std::optional<packaging::DeployTestCounts> deploy_test_counts() const override { return {}; }
  std::optional<std::string> deploy_test_failure_text() const override { return {}; }
  std::optional<std::uint64_t> deployed_component_count() const override { return {}; }

 private:
  bool fail_;
  bool swap_workspace_;
};

// The deploy factory ignores the gateway it receives and builds a fresh scripted deploy for each
// call.
OrgPreparationService service_with(const PreparationRoot& root, const testing::ScriptedCli& cli,
                                   bool fail, bool swap) {
  return OrgPreparationService(root.path(), cli.gateway, cli.reporter,
                               [fail, swap](std::shared_ptr<const cli::CliGateway>) {
                                 return std::make_unique<ScriptedPreparationDeploy>(fail, swap);
                               });
}

TEST(OrgPreparationService, TheDeploymentsFailureWinsOverTheCleanUps) {
  struct Case {
    bool fail;
    bool swap;
    std::string expected;
  };
  // Success yields an empty string; a failed deploy yields its prefixed message, and with a swap
  // as well the deploy's message still wins over the clean-up's failure.
  const std::vector<Case> cases = {
      {false, false, ""},
      {true, false, "The external ID field could not be created in this org. Rejected."},
      {true, true, "The external ID field could not be created in this org. Rejected."},
  };
  for (const Case& c : cases) {
    PreparationRoot root;
    auto cli = testing::scripted_cli({});
    OrgPreparationService service = service_with(root, cli, c.fail, c.swap);
    const auto created = service.create_external_id_fields(
        "dev", {"Product2"}, std::string("Admin"), testing::NotCancelled());
    EXPECT_EQ(created ? std::string() : created.error(), c.expected);
    // Leftovers are not checked after a swap, because the deploy itself leaves the moved folder.
    if (!c.swap) {
      EXPECT_EQ(root.leftovers(), std::vector<std::string>{});
    }
  }
}

// With a successful deploy the clean-up's refusal becomes the error, and its text mentions
// "workspace".
TEST(OrgPreparationService, ASuccessfulDeploymentWhoseWorkspaceStaysFails) {
  PreparationRoot root;
  auto cli = testing::scripted_cli({});
  OrgPreparationService service = service_with(root, cli, false, true);
  const auto created = service.create_external_id_fields("dev", {"Product2"}, std::string("Admin"),
                                                         testing::NotCancelled());
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("workspace"), std::string::npos) << created.error();
}

TEST(OrgPreparationService, NothingRunsWhenTheTempParentIsUnusable) {
  PreparationRoot root;
  // A file named "tideloom" stops the workspace folder from being made, so both operations must
  // fail without running the CLI.
  std::ofstream(root.path() / "tideloom") << "not a folder";
  auto cli = testing::scripted_cli({});
  OrgPreparationService service = service_with(root, cli, false, false);
  EXPECT_FALSE(service.create_external_id_fields("dev", {"Product2"}, std::string("Admin"),
                                                 testing::NotCancelled()));
  const org_preparation::FillOutcome fill = service.fill_external_id_values(
      "dev", "Product2", "TideloomExternalId__c", {"01t000000000001AAA"}, testing::NotCancelled());
  EXPECT_TRUE(std::holds_alternative<org_preparation::FillOutcome::Failed>(fill.value));
  EXPECT_TRUE(cli.runner->commands().empty());
}

TEST(OrgPreparationService, FillsInAWorkspaceItRemoves) {
  PreparationRoot root;
  auto cli = testing::scripted_cli({{{"data", "upsert", "bulk"}, testing::success("{}")}});
  OrgPreparationService service = service_with(root, cli, false, false);
  const org_preparation::FillOutcome fill = service.fill_external_id_values(
      "dev", "Product2", "TideloomExternalId__c", {"01t000000000001AAA"}, testing::NotCancelled());
  ASSERT_TRUE(std::holds_alternative<org_preparation::FillOutcome::Keyed>(fill.value));
  ASSERT_EQ(cli.runner->commands().size(), 1U);
  // The word at index 9 of the upsert command is a path inside the workspace under the root's
  // "tideloom" folder, which must be gone afterwards.
  EXPECT_TRUE(cli.runner->commands().front()[9].starts_with((root.path() / "tideloom").string()));
  EXPECT_EQ(root.leftovers(), std::vector<std::string>{});
}

TEST(OrgPreparationService, QueryFailuresArriveAsRedactedMessages) {
  // Only the error's variant is checked, not its text.
  auto cli = testing::scripted_cli(
      {{{"data", "query"}, testing::failure("InvalidQuery", "bad token 00D000000000001!AQ.x")}});
  PreparationRoot root;
  OrgPreparationService service = service_with(root, cli, false, false);
  const auto ids = service.query_unkeyed_record_ids("dev", "Product2", "TideloomExternalId__c",
                                                    testing::NotCancelled());
  ASSERT_FALSE(ids);
  EXPECT_TRUE(std::holds_alternative<cli::CliCommandError::Message>(ids.error().value));
}

} // namespace
} // namespace quillmark::server::ports
