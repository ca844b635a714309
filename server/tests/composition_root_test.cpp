// The composition root: where the sf program is found, which ports it fills and which keep
// their fixed failure, and that the session's gateway answers through the shared cache.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "app/app_facade.h"
#include "app_ports/port_catalogue.h"
#include "cli/cli_response_cache.h"
#include "logging/session_logger.h"
#include "main/composition_root.h"
#include "revenue_documents/product_bundle_document.h"
#include "scripted_cli.h"

namespace quillmark::server {
namespace {

namespace fs = std::filesystem;
using app_ports::PortId;
using testing::scripted_cli;
using Strings = std::vector<std::string>;

// One shared token that never reports cancellation, used for every port call that should run to
// completion.
const testing::NotCancelled kNotCancelled;

// Turns a fixed map into an environment reader; `std::less<>` lets `find` take the `string_view`
// name directly, and a name missing from the map reads as `nullopt`.
cli::EnvironmentReader environment(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
}

// A folder in the private HOME with an `sf` script that logs its arguments to "calls.log"
// beside it and answers the version and org list commands.
fs::path make_sf_folder(std::string_view name, bool executable = true) {
  // The folder lives under `HOME` and is wiped first, so a `calls.log` left by an earlier run
  // cannot add to the calls counted below.
  const fs::path folder = fs::path(std::getenv("HOME")) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The script appends its arguments to `calls.log`, answers `version` and `org`, and fails with
  // exit code 1 on anything else, so every CLI invocation can be counted.
  std::ofstream(folder / "sf") << R"(#!/bin/sh
echo "$*" >> "$(dirname "$0")/calls.log"
case "$1" in
  version) echo '{"cliVersion":"@salesforce/cli/2.146.3"}' ;;
  org) echo '{"status":0,"result":{"nonScratchOrgs":[{"alias":"prod","username":"p@x.com","orgId":"00D1"},{"alias":"dev","username":"d@x.com","orgId":"00D2"}]}}' ;;
  *) echo '{"status":1,"name":"Unexpected","message":"unexpected command","exitCode":1}'; exit 1 ;;
esac
)";
  // Without execute permission the script is present but cannot run, which lets the search be
  // checked for skipping such a file.
  fs::permissions(folder / "sf", executable ? fs::perms::owner_all
                                            : fs::perms::owner_read | fs::perms::owner_write);
  return folder;
}

// Returns one entry per logged invocation; a missing log file yields an empty list.
Strings calls_of(const fs::path& folder) {
  Strings calls;
  std::ifstream in(folder / "calls.log");
  for (std::string line; std::getline(in, line);) {
    calls.push_back(line);
  }
  return calls;
}

TEST(LocateSfProgram, SearchesTheGivenEnvironment) {
  const fs::path on_path = make_sf_folder("sf-on-path");
  const fs::path not_executable = make_sf_folder("sf-not-executable", false);
  // Builds a fake install under a separate home by copying the working script into the CLI's
  // per-user bin folder.
  const fs::path home = fs::path(std::getenv("HOME")) / "sf-home";
  fs::remove_all(home);
  const fs::path home_install = home / ".local/share/sf/client/bin";
  fs::create_directories(home_install);
  fs::copy_file(on_path / "sf", home_install / "sf");
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> variables;
    std::string program;
  };
  // In the first case `PATH` lists the non-executable folder first, then an empty entry, then the
  // working folder, so the search must pass over both to find the third.
  const std::vector<Case> cases = {
      {"on PATH",
       {{"PATH", not_executable.string() + "::" + on_path.string()}},
       (on_path / "sf").string()},
      {"the CLI's install folder under HOME",
       {{"PATH", "/nonexistent"}, {"HOME", home.string()}},
       (home_install / "sf").string()},
      {"nothing qualifies: the bare name", {}, "sf"},
      {"a PATH that is not UTF-8 counts as absent", {{"PATH", on_path.string() + "\xff"}}, "sf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locate_sf_program(environment(c.variables)), c.program);
  }
}

// Each port whose service exists reaches the CLI through its adapter; the others still answer
// with their fixed sentence and run nothing.
TEST(ComposeAppPorts, FillsEveryPortWhoseServiceExists) {
  // The scripted CLI has no answers, so every command a filled port runs fails; what tells a
  // filled port from an unfilled one is whether a command ran and which error came back.
  auto cli = scripted_cli({});
  const fs::path workspace_root = fs::path(std::getenv("HOME")) / "compose-workspace";
  fs::remove_all(workspace_root);
  fs::create_directories(workspace_root);
  // The ports are built from the scripted gateway and reporter and a fresh workspace root that the
  // bundle document writer receives as its source folder.
  const app_ports::AppPorts ports = compose_app_ports(cli.gateway, cli.reporter, workspace_root);
  const domain::SelectionMap one_class = {{metadata_types::MetadataType::ApexClass, {"A"}}};
  const std::set<std::string> objects = {"Account"};
  domain::GitEndpoint git;
  git.path = "/repo";
  git.branch.name = "main";
  // One bundle with an empty product bundle document and API version `65.0`, shared by the
  // transferrer and the fix planner.
  const bundle_transfer::BundleTransferRequest one_bundle{
      "dev", "prod", "dev", "prod", {{"Kit", revenue_documents::write_product_bundle_document({})}},
      "65.0"};
  using Call = std::function<std::expected<void, app_ports::WorkflowError>()>;
  // Drops the success value and keeps only the error, so ports with different result types fit the
  // one `Call` type in the table.
  const auto drop = [](auto result) -> std::expected<void, app_ports::WorkflowError> {
    if (!result) {
      return std::unexpected(result.error());
    }
    return {};
  };
  struct Case {
    PortId port;
    Call call;
    bool filled;
  };
  // Every port is listed with whether it is filled; the three git ports are the only unfilled
  // ones, so they must return their fixed unavailable error and run nothing.
  const std::vector<Case> cases = {
      {PortId::BundleLister, [&] { return drop(ports.bundle_lister("dev", kNotCancelled)); }, true},
      {PortId::ConstraintModelLister,
       [&] { return drop(ports.constraint_model_lister("dev", kNotCancelled)); }, true},
      {PortId::OrgLister, [&] { return drop(ports.org_lister(kNotCancelled)); }, true},
      {PortId::ObjectCatalog,
       [&] { return drop(ports.object_catalog("dev", "dev", kNotCancelled)); }, true},
      {PortId::MetadataLister,
       [&] { return drop(ports.metadata_lister("dev", "Flow", kNotCancelled)); }, true},
      {PortId::TypeMetadataLister,
       [&] {
         return drop(ports.type_metadata_lister("dev", metadata_types::MetadataType::ApexClass,
                                                kNotCancelled));
       },
       true},
      {PortId::ObjectRetriever,
       [&] {
         return drop(ports.object_retriever("dev", "prod", one_class, objects, {}, nullptr, false,
                                            "65.0", kNotCancelled));
       },
       true},
      {PortId::OrganizationReader,
       [&] { return drop(ports.organization_reader("dev", kNotCancelled)); }, true},
      {PortId::ObjectFieldLister,
       [&] { return drop(ports.object_field_lister("dev", objects, kNotCancelled)); }, true},
      {PortId::UserPermissionLister,
       [&] { return drop(ports.user_permission_lister("dev", kNotCancelled)); }, true},
      {PortId::ExternalKeyFieldLister,
       [&] { return drop(ports.external_key_field_lister("dev", objects, kNotCancelled)); }, true},
      {PortId::PermissionSynchronizer,
       [&] {
         domain::FlsSelection tab;
         tab.other_subjects.insert(domain::TabSubject{"standard-Account"});
         return drop(ports.permission_synchronizer(
             domain::AuthorizedOrg{.alias = "dev"}, domain::AuthorizedOrg{.alias = "prod"}, tab,
             domain::FlsMode::ADDITIVE, std::nullopt, kNotCancelled));
       },
       true},
      {PortId::PermissionContainerMatcher,
       [&] {
         return drop(ports.permission_container_matcher(domain::AuthorizedOrg{.alias = "dev"},
                                                        domain::AuthorizedOrg{.alias = "prod"},
                                                        kNotCancelled));
       },
       true},
      {PortId::BundleRelationReader,
       [&] { return drop(ports.bundle_relation_reader("dev", objects, kNotCancelled)); }, true},
      {PortId::BundleDocumentWriter,
       [&] {
         return drop(ports.bundle_document_writer({.source_alias = "dev",
                                                   .target_alias = "prod",
                                                   .bundle_names = {"Kit"},
                                                   .api_version = "67.0",
                                                   .source_folder = workspace_root},
                                                  kNotCancelled));
       },
       true},
      {PortId::ExpressionSetVersionActivator,
       [&] {
         return drop(ports.expression_set_version_activator("dev", "67.0", "9QL000000000001AAA",
                                                            true, kNotCancelled));
       },
       true},
      {PortId::GitSourceInspector,
       [&] {
         return drop(ports.git_source_inspector(git, metadata_types::MetadataType::ApexClass,
                                                kNotCancelled));
       },
       false},
      {PortId::GitRepoResolver, [&] { return drop(ports.git_repo_resolver("/repo")); }, false},
      {PortId::GitTargetValidator, [&] { return ports.git_target_validator(git); }, false},
      {PortId::ExpressionSetVersionLister,
       [&] { return drop(ports.expression_set_version_lister("dev", "Model", kNotCancelled)); },
       true},
      {PortId::BundleRecordTransferrer,
       [&] { return drop(ports.bundle_record_transferrer(one_bundle, kNotCancelled)); }, true},
      {PortId::TargetFixPlanner,
       [&] { return drop(ports.target_fix_planner(one_bundle, kNotCancelled)); }, true},
      {PortId::OrgAliasCreator,
       [&] {
         return drop(
             ports.org_alias_creator("new", "https://login.salesforce.com", {}, kNotCancelled));
       },
       true},
  };
  for (const Case& c : cases) {
    const app_ports::PortDescription& port = app_ports::describe_port(c.port);
    SCOPED_TRACE(port.name);
    // The command count before each call lets the check below see whether this call in particular
    // reached the CLI.
    const std::size_t commands_before = cli.runner->commands().size();
    const auto result = c.call();
    // Every call is expected to fail, filled or not, because the script answers nothing.
    ASSERT_FALSE(result);
    if (c.filled) {
      // A filled port fails with the CLI's error, so its text must differ from the port's
      // unavailable sentence, and at least one command must have run.
      EXPECT_NE(app_ports::workflow_error_text(result.error()), port.unavailable_text);
      EXPECT_GT(cli.runner->commands().size(), commands_before);
    } else {
      // An unfilled port returns exactly `unavailable_port_error` for its id and leaves the
      // command count unchanged.
      EXPECT_EQ(result.error(), app_ports::unavailable_port_error(c.port));
      EXPECT_EQ(cli.runner->commands().size(), commands_before);
    }
  }
  // The text sanitizer is a port too; plain words pass through it unchanged.
  EXPECT_EQ(ports.text_sanitizer("plain words"), "plain words");
}

// The resolver is the one port whose CLI failures are not failures: what the Tooling API cannot
// answer becomes a warning of the comparison, and only a cancellation stops the compare.
TEST(ComposeAppPorts, FillsTheDependencyResolverWithTheSessionsGatewayAndProgress) {
  // A fresh scripted CLI with no answers, so every Tooling API query the resolver issues fails.
  auto cli = scripted_cli({});
  const app_ports::AppPorts ports =
      compose_app_ports(cli.gateway, cli.reporter, fs::path(std::getenv("HOME")));
  const std::vector<metadata_types::ComponentKey> keys = {
      {metadata_types::MetadataType::ApexClass, "InvoiceService"}};

  // The discovery succeeds even though every command failed; the commands still ran, and progress
  // was reported.
  const auto discovery = ports.dependency_resolver("dev", keys, kNotCancelled);
  ASSERT_TRUE(discovery) << app_ports::workflow_error_text(discovery.error());
  EXPECT_FALSE(cli.runner->commands().empty());
  ASSERT_FALSE(cli.sink->reports().empty());
  // The first progress report names the id resolution step.
  EXPECT_EQ(cli.sink->reports().front(), "resolvingDependencyIds");

  const testing::AlwaysCancelled cancelled;
  const auto stopped = ports.dependency_resolver("dev", keys, cancelled);
  ASSERT_FALSE(stopped);
  // With a token that is always cancelled, the resolver stops and returns the cancellation error
  // with the org alias attached as detail.
  EXPECT_EQ(stopped.error(), app_ports::with_detail(app_ports::cancelled_error(), "dev"));
}

// Runs the real composition end to end: the factory locates `sf` through the given `PATH`, and the
// app lists orgs through the located script.
TEST(ComposeAppServices, ListsOrgsThroughTheLocatedCliAndTheSharedCache) {
  const fs::path folder = make_sf_folder("sf-composed");
  const auto cache = cli::new_cli_response_cache();
  // The factory takes the cache and the environment and returns a builder; calling it with a
  // workspace root, a reporter and a logger yields the services.
  const AppServices services = make_app_factory(cache, environment({{"PATH", folder.string()}}))(
      "/nowhere", progress::new_disabled_progress_reporter(),
      logging::new_disabled_session_logger());
  ASSERT_TRUE(services.app);
  ASSERT_TRUE(services.endpoint_memory);
  // The services hold the very cache that was passed in, not a copy, so a reset by the workflow
  // reaches the gateway.
  EXPECT_EQ(services.cli_response_cache, cache);

  // The workflow switches the cache on for a compare; the gateway must then answer the second
  // identical command from it.
  cli::reset_cli_response_cache(*cache, true);
  // The script lists `prod` before `dev`, yet both rounds return `dev` first, so the order comes
  // from the app, not from the CLI output.
  for (int round = 0; round < 2; ++round) {
    const auto orgs = services.app->list_orgs(kNotCancelled);
    ASSERT_TRUE(orgs) << app_ports::workflow_error_text(orgs.error());
    ASSERT_EQ(orgs->size(), 2u);
    EXPECT_EQ((*orgs)[0].alias, "dev");
    EXPECT_EQ((*orgs)[1].alias, "prod");
  }
  const Strings calls = calls_of(folder);
  // Exactly one logged `org list` proves the second round was served from the cache; the log is
  // printed when this fails.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "org list --skip-connection-status --json"), 1)
      << ::testing::PrintToString(calls);
}

} // namespace
} // namespace quillmark::server
