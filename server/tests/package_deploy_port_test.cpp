// The package deploy port: the deploy command its mode asks for, the rows it answers, and the
// project folder that is gone afterwards whatever the deployment did.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../../core/tests/git/git_test_support.h"
#include "main/ports/package_deploy_port.h"
#include "main/ports/permission_ports.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

// Tests the deployer built by make_package_deployer. Each test wipes and recreates its own folder
// under HOME, writes a retrieved Apex companion file there and scripts the CLI answers. It then
// calls the deployer once or several times. Afterwards it checks the outcome rows, the recorded
// commands, the progress reports and that nothing remains under the workspace's tideloom folder.
// The permission cases wire in no planner, a planner over the same gateway, or one with a git
// client, and expect a refusal before any deploy command runs.
domain::AuthorizedOrg source_org() {
  domain::AuthorizedOrg org;
  org.alias = "src";
  return org;
}

namespace fs = std::filesystem;
using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;
using Strings = std::vector<std::string>;

// Passed as the cancellation probe of every deployer call in this file.
const testing::NotCancelled kPackageDeployPortNotCancelled;

// Removes any earlier folder of that name before creating it, so leftover files from a previous
// run cannot satisfy or break the checks. Each test passes its own name, so tests do not share a
// folder.
fs::path fresh_root(std::string_view name) {
  const fs::path root = fs::path(std::getenv("HOME")) / name;
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

// One changed Apex class whose companion lies in a retrieved project below `root`.
domain::ComparisonRow apex_row(const fs::path& root) {
  // The companion lies under root/retrieved while leftovers only looks under root/tideloom, so
  // this file is never counted as a leftover project.
  const fs::path companion = root / "retrieved/force-app/main/default/classes/Invoice.cls-meta.xml";
  fs::create_directories(companion.parent_path());
  // The temporary stream closes at the end of the statement, so the file is written before the row
  // is returned. It holds the same text the row carries as its metadata.
  std::ofstream(companion) << "<ApexClass/>\n";
  return domain::ComparisonRow{
      .snapshot = {.key = {MetadataType::ApexClass, "Invoice"},
                   .path = companion,
                   .metadata = "<ApexClass/>\n"},
      .deployable = true,
      .change = domain::ChangeKind::UPDATE,
  };
}

// Everything under the workspace's tideloom folder: no project may stay behind.
Strings leftovers(const fs::path& root) {
  Strings found;
  // A missing tideloom folder counts as no leftovers, so a deployer that never created a project
  // passes too. Iterating a missing directory would throw instead.
  if (fs::exists(root / "tideloom")) {
    for (const auto& entry : fs::directory_iterator(root / "tideloom")) {
      // Only the names of direct children are collected, which is enough to show in a failed
      // assertion which project stayed behind.
      found.push_back(entry.path().filename().string());
    }
  }
  return found;
}

// For each mode, the deploy command must carry that mode's flag. A successful answer becomes a
// SUCCEEDED row with the components-deployed message. A failed answer becomes a FAILED row whose
// message is the failure's name and text joined by ": ", so "DeployFailed" and "The org is locked
// for deployments" give "DeployFailed: The org is locked for deployments".
TEST(PackageDeployer, DeploysThePackageForTheModeAndRemovesItsProject) {
  struct Case {
    domain::DeployMode mode;
    process::ProcessResult answer;
    std::string flag;
    DeployOutcomeStatus status;
    std::string message;
  };
  const std::vector<Case> cases{
      {domain::DeployMode::BEST_EFFORT,
       testing::success(R"({"id":"0Af000000000001AAA","status":"Succeeded","success":true,)"
                        R"("done":true,"numberComponentsDeployed":1})"),
       "--ignore-errors", DeployOutcomeStatus::SUCCEEDED, "Component deployed successfully."},
      {domain::DeployMode::VALIDATE_ONLY,
       testing::failure("DeployFailed", "The org is locked for deployments"), "--dry-run",
       DeployOutcomeStatus::FAILED, "DeployFailed: The org is locked for deployments"},
  };
  for (const Case& item : cases) {
    // Both cases share one folder name; fresh_root wipes it, so the second case never sees the
    // first case's files.
    const fs::path root = fresh_root("package-deploy-port");
    auto cli = testing::scripted_cli({{{"project", "deploy", "start"}, item.answer}});
    // No permission planner is given; the call below asks for FlsMode::NONE with an empty
    // selection, so no transfer has to be planned.
    auto deployer = make_package_deployer(root, cli.reporter, cli.gateway, nullptr);
    const std::vector<domain::ComparisonRow> rows{apex_row(root)};

    // Arguments in order: the rows, an empty selection, FlsMode::NONE, an empty optional, the
    // case's mode, another empty optional, the source org, the target alias "tgt", the version
    // "65.0" and the probe.
    auto result = deployer(rows, {}, domain::FlsMode::NONE, std::nullopt, item.mode, std::nullopt,
                           source_org(), "tgt", "65.0", kPackageDeployPortNotCancelled);

    // A failed deployment is reported as a FAILED outcome row, not as an error, so the call must
    // succeed even in the VALIDATE_ONLY case whose CLI answer is a failure.
    ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
    ASSERT_EQ(result->outcome_rows.size(), 1u);
    EXPECT_EQ(result->outcome_rows[0].status, item.status);
    EXPECT_EQ(result->outcome_rows[0].message, item.message);
    // Exactly one recorded command: the deploy itself, with no retry or extra query around it.
    ASSERT_EQ(cli.runner->commands().size(), 1u);
    EXPECT_THAT(cli.runner->commands()[0], ::testing::Contains(item.flag))
        << ::testing::PrintToString(cli.runner->commands()[0]);
    EXPECT_EQ(cli.sink->reports(), Strings{"deployingPackage"});
    // The project folder is removed after a failed deployment as well as after a successful one.
    EXPECT_EQ(leftovers(root), Strings{});
  }
}

// The "single-package-{pid}-{counter}" folder named in a deploy command, as its two numbers.
std::optional<std::pair<std::string, std::uint64_t>>
package_folder_numbers(const std::vector<std::string>& command) {
  // Takes the first argument containing the prefix. The text after the prefix up to the first dash
  // is the pid, and the text after that dash up to the next slash is the counter. For example,
  // ".../single-package-4242-7/pkg" gives rest "4242-7/pkg", dash 4, end 6, so the result is
  // ("4242", 7). A counter that ends the argument runs to its end.
  constexpr std::string_view kPrefix = "single-package-";
  for (const std::string& argument : command) {
    const std::size_t start = argument.find(kPrefix);
    if (start == std::string::npos) {
      continue;
    }
    const std::string rest = argument.substr(start + kPrefix.size());
    const std::size_t dash = rest.find('-');
    const std::size_t end = rest.find('/', dash);
    // An argument with the prefix but no dash after it is skipped, and the search goes on in later
    // arguments.
    if (dash == std::string::npos) {
      continue;
    }
    return std::pair{rest.substr(0, dash),
                     std::stoull(rest.substr(dash + 1, end == std::string::npos ? std::string::npos
                                                                                : end - dash - 1))};
  }
  // No argument names such a folder; the caller's assertion then fails and prints the whole
  // command.
  return std::nullopt;
}

// One deployer is called three times. Every folder must carry this process's pid, and the counters
// must rise by one per call. Each project must be gone afterwards.
TEST(PackageDeployer, EachCallTakesTheNextPackageFolderNumber) {
  const fs::path root = fresh_root("package-deploy-port-counter");
  // Only one deploy answer is scripted; the test expects all three calls to succeed with it.
  auto cli = testing::scripted_cli(
      {{{"project", "deploy", "start"},
        testing::success(R"({"id":"0Af000000000001AAA","status":"Succeeded","success":true,)"
                         R"("done":true,"numberComponentsDeployed":1})")}});
  auto deployer = make_package_deployer(root, cli.reporter, cli.gateway, nullptr);
  for (int call = 0; call < 3; ++call) {
    // A new row per call; apex_row rewrites the same companion file each time.
    const std::vector<domain::ComparisonRow> rows{apex_row(root)};
    ASSERT_TRUE(deployer(rows, {}, domain::FlsMode::NONE, std::nullopt,
                         domain::DeployMode::BEST_EFFORT, std::nullopt, source_org(), "tgt", "65.0",
                         kPackageDeployPortNotCancelled));
  }
  const auto commands = cli.runner->commands();
  ASSERT_EQ(commands.size(), 3u);
  std::vector<std::pair<std::string, std::uint64_t>> folders;
  for (const auto& command : commands) {
    const auto numbers = package_folder_numbers(command);
    ASSERT_TRUE(numbers) << ::testing::PrintToString(command);
    folders.push_back(*numbers);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(folders[i].first, std::to_string(::getpid()));
    // Only the step is fixed, not the starting value: if the first call took 5, the next two must
    // take 6 and 7.
    EXPECT_EQ(folders[i].second, folders[0].second + i);
  }
  EXPECT_EQ(leftovers(root), Strings{});
}

// An Apex class subject with FlsMode::ADDITIVE asks for a permission transfer. With a null planner
// the deployer must refuse with the configuration sentence, before running any command or creating
// a project.
TEST(PackageDeployer, APermissionTransferWithoutAPlannerDeploysNothing) {
  const fs::path root = fresh_root("package-deploy-port-plan");
  auto cli = testing::scripted_cli({});
  auto deployer = make_package_deployer(root, cli.reporter, cli.gateway, nullptr);
  const std::vector<domain::ComparisonRow> rows{apex_row(root)};
  const domain::FlsSelection selection{.fields = {},
                                       .other_subjects = {domain::ApexClassSubject{"Invoice"}}};

  auto refused = deployer(rows, selection, domain::FlsMode::ADDITIVE, std::nullopt,
                          domain::DeployMode::BEST_EFFORT, std::nullopt, source_org(), "tgt",
                          "65.0", kPackageDeployPortNotCancelled);

  ASSERT_FALSE(refused);
  EXPECT_EQ(app_ports::workflow_error_text(refused.error()),
            "Transferring permissions inside a package is not available in this configuration.");
  EXPECT_TRUE(cli.runner->commands().empty());
  EXPECT_EQ(leftovers(root), Strings{});
}

// The planner is built over the same gateway. A failing container query yields an Operation error
// after two runs. A blank source alias and a repository source, which this planner cannot read
// without a git client, are refused as Validation errors before any command runs.
TEST(PackageDeployer, APermissionPlanThatCannotBeMadeDeploysNothing) {
  struct Case {
    const char* name;
    domain::Endpoint source;
    app_ports::WorkflowErrorKind kind;
    std::string message;
    std::size_t commands;
  };
  domain::GitEndpoint repository;
  repository.path = "/repo";
  const std::vector<Case> cases{
      // The container query and its one retry.
      {"catalogue failure", domain::AuthorizedOrg{.alias = "src"},
       app_ports::WorkflowErrorKind::Operation,
       "Salesforce permission-container query failed. INVALID_TYPE", 2},
      {"blank source alias", domain::AuthorizedOrg{.alias = "  "},
       app_ports::WorkflowErrorKind::Validation, std::string{kOrgEndpointRequired}, 0},
      {"repository source", repository, app_ports::WorkflowErrorKind::Validation,
       std::string{kRepositoryPermissionsUnavailable}, 0},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const fs::path root = fresh_root("package-deploy-port-planner");
    // Every case gets the same failing query answer; only the catalogue case gets far enough to
    // run it.
    auto cli = testing::scripted_cli(
        {{{"data", "query"}, testing::failure("INVALID_TYPE", "No PermissionSet")}});
    auto deployer = make_package_deployer(root, cli.reporter, cli.gateway,
                                          make_package_permission_planner(root, cli.gateway));
    const std::vector<domain::ComparisonRow> rows{apex_row(root)};
    const domain::FlsSelection selection{.fields = {},
                                         .other_subjects = {domain::ApexClassSubject{"Invoice"}}};

    // FlsMode::ALL asks for a transfer just as ADDITIVE does in the previous test.
    auto refused = deployer(rows, selection, domain::FlsMode::ALL, std::nullopt,
                            domain::DeployMode::BEST_EFFORT, std::nullopt, item.source, "tgt",
                            "65.0", kPackageDeployPortNotCancelled);

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, item.kind);
    EXPECT_EQ(app_ports::workflow_error_text(refused.error()), item.message);
    // The count tells refusals made before the CLI (0) apart from a query that failed and was
    // retried once (2).
    EXPECT_EQ(cli.runner->commands().size(), item.commands);
    EXPECT_EQ(leftovers(root), Strings{});
  }
}

// With a git client the planner reads a repository source's own permission files: a repository
// that is no SFDX project is refused as such, before any CLI run and without a package.
TEST(PackageDeployer, ARepositorySourceIsReadFromItsBranch) {
  // The repository holds only a README, so it has no sfdx-project.json.
  const git::testing_support::TestRepository repository{{{"README", "no project"}}};
  const fs::path root = fresh_root("package-deploy-port-branch");
  auto cli = testing::scripted_cli({});
  // This planner gets a git client, so a repository source is read from its branch instead of
  // being refused as unavailable.
  auto deployer = make_package_deployer(
      root, cli.reporter, cli.gateway,
      make_package_permission_planner(
          root, cli.gateway,
          std::make_shared<const git::GitClient>(git::testing_support::test_git_client())));
  domain::GitEndpoint source;
  source.path = repository.path().string();
  source.branch = {.name = "main", .is_current = true};
  const domain::FlsSelection selection{.fields = {},
                                       .other_subjects = {domain::ApexClassSubject{"Invoice"}}};

  auto refused = deployer({apex_row(root)}, selection, domain::FlsMode::ADDITIVE, std::nullopt,
                          domain::DeployMode::ALL_OR_NOTHING, std::nullopt, source, "tgt", "65.0",
                          kPackageDeployPortNotCancelled);

  ASSERT_FALSE(refused);
  EXPECT_EQ(app_ports::workflow_error_text(refused.error()),
            "The source repository is not an SFDX project (missing sfdx-project.json).");
  // The missing project file is found from the repository alone, so no CLI command is recorded.
  EXPECT_TRUE(cli.runner->commands().empty());
  EXPECT_EQ(leftovers(root), Strings{});
}

} // namespace
} // namespace quillmark::server::ports
