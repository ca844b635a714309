// Every `sf` command line the catalogues build, run against the real Salesforce CLI: the CLI
// must accept each word and flag and fail only when it reaches the org. Runs when QM_SF_BINARY
// names the CLI (scripts/test installs it); skipped otherwise, and failed under CI.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/catalogs/metadata_catalog.h"
#include "cli/catalogs/object_catalog.h"
#include "cli/catalogs/org_catalog.h"
#include "cli/catalogs/organization_kind.h"
#include "cli/catalogs/record_listings.h"
#include "cli/catalogs/standard_tabs.h"
#include "cli/describe.h"
#include "cli/prerequisite.h"
#include "cli/rest.h"
#include "cli/schema_catalog.h"
#include "cli_test_support.h"
#include "dependency/tooling_queries.h"
#include "org_preparation/bulk_fill.h"
#include "org_preparation/record_queries.h"
#include "packaging/deploy_gateway.h"
#include "packaging/quick_deploy.h"
#include "pinned_sf.h"
#include "retrieval/retrieve.h"
#include "retrieval/workspace.h"

namespace quillmark::cli {
namespace {

namespace fs = std::filesystem;
using Command = std::vector<std::string>;
// A command line with the folder it runs in: the retrieve must run inside its project.
using CommandRuns = std::map<Command, std::optional<fs::path>>;

constexpr std::string_view kAlias = "qm-contract";

// Each catalogue is run once over a runner that fails every command, so each runs its first
// command exactly as it builds it, program and "--json" included. The retrieve runs in a
// project of `home`, with its manifest written, so that the CLI reads both before the org.
CommandRuns built_commands(const fs::path& home) {
  auto cli =
      testing::canned_cli(R"({"status":1,"name":"Refused","message":"refused","exitCode":1})", 1);
  const CatalogContext& context = cli.context;
  testing::FlagProbe probe;
  (void)check_sf_cli_version(context, probe);
  (void)catalogs::list_authorized_orgs(context, std::nullopt, probe);
  (void)catalogs::list_org_metadata_components(context, "ApexClass", kAlias, probe);
  (void)catalogs::list_customizable_objects(context, kAlias, probe);
  (void)catalogs::list_standard_tabs(context, kAlias, probe);
  (void)catalogs::query_organization_kind(context, kAlias, probe);
  (void)catalogs::list_bundle_products(context, kAlias, probe);
  (void)catalogs::list_constraint_models(context, kAlias, probe);
  (void)describe_sobject(context, kAlias, "PermissionSet", probe);
  (void)list_object_fields(context, kAlias, {"Account"}, probe);
  (void)list_external_key_fields(context, kAlias, {"Product2"}, probe);
  const fs::path project = home / "retrieve-project";
  const domain::SelectionMap selection = {{metadata_types::MetadataType::ApexClass, {"Foo"}}};
  if (!retrieval::write_sfdx_project_file(project, "65.0") ||
      !retrieval::write_retrieve_manifest(project, "65.0", selection)) {
    ADD_FAILURE() << "cannot prepare the retrieve project";
  }
  (void)retrieval::retrieve_metadata_side(*context.gateway, kAlias, project,
                                          std::chrono::seconds(120), probe, true);
  // Every deploy command line: the start command of each mode, with tests, the report and the
  // quick deploy, run in a project that holds a class, so the CLI reads it before the org.
  const fs::path deploy_project = home / "deploy-project";
  const fs::path classes = deploy_project / "force-app" / "main" / "default" / "classes";
  fs::create_directories(classes);
  std::ofstream(classes / "Foo.cls") << "public class Foo {}\n";
  std::ofstream(classes / "Foo.cls-meta.xml")
      << R"(<?xml version="1.0" encoding="UTF-8"?><ApexClass xmlns="http://soap.sforce.com/2006/04/metadata"><apiVersion>65.0</apiVersion><status>Active</status></ApexClass>)";
  if (!retrieval::write_sfdx_project_file(deploy_project, "65.0")) {
    ADD_FAILURE() << "cannot prepare the deploy project";
  }
  const std::optional<std::vector<std::string>> tests =
      std::vector<std::string>{"FooTest", "BarTest"};
  for (const auto& [mode, classes_to_run] :
       {std::pair{domain::DeployMode::VALIDATE_ONLY, tests},
        std::pair{domain::DeployMode::BEST_EFFORT, std::optional<std::vector<std::string>>()},
        std::pair{domain::DeployMode::ALL_OR_NOTHING, tests}}) {
    packaging::CliDeployGateway deploy_gateway(
        context.gateway, packaging::deploy_options_for_mode(mode, classes_to_run));
    (void)deploy_gateway.deploy_with_cli(deploy_project / "force-app", deploy_project, kAlias,
                                         {{"ApexClass", "Foo"}}, probe);
  }
  const packaging::CliDeployGateway deploy_gateway(context.gateway, {});
  (void)packaging::run_deploy_command(deploy_gateway,
                                      packaging::deploy_report_args("0Af000000000001AAA", kAlias),
                                      deploy_project, probe);
  (void)packaging::quick_deploy_validated_job(deploy_gateway, deploy_project, kAlias,
                                              "0Af000000000002AAA", probe);
  dependency::DependencyQueryContext dependency_context;
  dependency_context.cli = context;
  const std::pair<dependency::DependencyQueryKind, std::vector<std::string>> tooling_queries[] = {
      {dependency::DependencyQueryKind::EntitiesByName, {"Account", "Invoice__c"}},
      {dependency::DependencyQueryKind::EntitiesByDurableId, {"01I5g000000Invc"}},
      {dependency::DependencyQueryKind::CustomFieldsByObject, {"Account", "01I5g000000Invc"}},
      {dependency::DependencyQueryKind::CustomFieldsById, {"00N5g00000RegnA"}},
      {dependency::DependencyQueryKind::Dependencies, {"01p5g00000AcctS", "01p5g00000AcctT"}},
  };
  for (const auto& [kind, values] : tooling_queries) {
    (void)dependency::run_tooling_query(dependency_context, kAlias,
                                        dependency::dependency_query_text(kind, values), probe);
  }
  (void)dependency::run_dependency_listing(dependency_context, kAlias,
                                           metadata_types::MetadataType::ApexClass, probe);
  // Every REST command line of the record port: a GET, a POST and a PATCH with a body file, and
  // the composite DELETE.
  const std::string composite = "/services/data/v65.0/composite/sobjects";
  (void)rest_get_request(
      context, kAlias,
      "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/9QB000000000001AAA/"
      "ConstraintModel",
      probe);
  (void)rest_post_request(context, kAlias, composite, R"({"allOrNone":false,"records":[]})", probe);
  (void)rest_patch_request(context, kAlias,
                           "/services/data/v65.0/sobjects/ExpressionSetVersion/9QL000000000001AAA",
                           R"({"IsActive":true})", probe);
  (void)rest_delete_records(context, kAlias, "65.0", {"001000000000001AAA", "001000000000002AAA"},
                            probe);
  // The bulk fill's upsert, in the folder that holds its keys file, and its results command.
  const org_preparation::RecordQueryContext preparation_context{
      context.gateway, std::chrono::seconds(120), std::chrono::seconds(660)};
  const fs::path fill_folder = home / "fill";
  (void)org_preparation::fill_external_ids(preparation_context, kAlias, "Product2",
                                           "TideloomExternalId__c", {"01t000000000001AAA"},
                                           fill_folder, probe);
  (void)org_preparation::read_failed_bulk_rows(preparation_context, kAlias, "750000000000001AAA",
                                               fill_folder, probe);
  (void)org_preparation::query_record_count(preparation_context, kAlias, "Product2",
                                            std::string("TideloomExternalId__c"), probe);
  // A text reply the printed output cannot prove exact is fetched again into a file.
  auto text_reply = testing::canned_cli("HTTP/1.1 200\ncontent-type: text/plain\nx\n");
  (void)rest_get_request(
      text_reply.context, kAlias,
      "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/9QB000000000001AAA/"
      "ConstraintModel",
      probe);
  CommandRuns commands;
  for (const auto* runner : {cli.runner.get(), text_reply.runner.get()}) {
    for (const testing::RecordedRun& run : runner->runs()) {
      commands.emplace(run.command, run.working_directory);
    }
  }
  return commands;
}

// A CLI home whose one alias is authorized for an org on a closed local port. The CLI then
// checks every flag and argument (with an unknown alias it stops at the alias and never looks
// at the rest) and fails only when it connects.
fs::path make_cli_home() {
  const fs::path home = fs::path(std::getenv("HOME")) / "sf-contract-home";
  fs::remove_all(home);
  fs::create_directories(home / ".sfdx");
  const std::string username = "contract@quillmark.invalid";
  const nlohmann::ordered_json auth = {
      {"username", username},
      {"orgId", "00D000000000001AAA"},
      {"accessToken", "00D000000000001!contract"},
      {"instanceUrl", "https://127.0.0.1:9"},
      {"loginUrl", "https://127.0.0.1:9"},
      {"instanceApiVersion", "65.0"},
      // Far in the future, so the CLI never asks the org which API versions it has.
      {"instanceApiVersionLastRetrieved", "12/31/2099, 12:00:00 AM"},
      {"isSandbox", false},
      {"isScratch", false},
      {"isDevHub", false},
      {"tracksSource", false}};
  std::ofstream(home / ".sfdx" / (username + ".json")) << auth.dump();
  std::ofstream(home / ".sfdx" / "alias.json")
      << nlohmann::ordered_json{{"orgs", {{kAlias, username}}}}.dump();
  // The CLI's file keychain, made before the commands run side by side: without it the first
  // command writes it while the others may read it half-written and fail with "Parsing
  // --target-org ... Unexpected end of JSON input". Its own layout: the service and account names
  // it checks and a key of 16 bytes in hex, readable by the owner alone.
  const fs::path key = home / ".sfdx" / "key.json";
  std::ofstream(key) << nlohmann::ordered_json{
      {"account", "local"},
      {"key", "0123456789abcdef0123456789abcdef"},
      {"service", "sfdx"}}.dump();
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  return home;
}

bool is_rest_command(const Command& command) {
  return command.size() > 3 && command[1] == "api" && command[2] == "request" &&
         command[3] == "rest";
}

std::string joined(const Command& command) {
  std::string text;
  for (std::size_t i = 1; i < command.size(); ++i) {
    text += (i > 1 ? " " : "") + command[i];
  }
  return text;
}

TEST(SfCommandContract, TheRealCliAcceptsEveryCommandLine) {
  QM_REQUIRE_PINNED_SF();
  const char* sf = std::getenv("QM_SF_BINARY");
  const fs::path home = make_cli_home();
  const CommandRuns commands = built_commands(home);
  ASSERT_GE(commands.size(), 21u);
  const process::EnvironmentVariables environment = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"SF_USE_GENERIC_UNIX_KEYCHAIN", "true"},
      {"SF_DISABLE_TELEMETRY", "true"},
      {"SF_AUTOUPDATE_DISABLE", "true"},
      // No log file of the CLI's own: writing it costs most of a second a start.
      {"SF_DISABLE_LOG_FILE", "true"},
  };
  const auto runner = process::make_system_process_runner();
  std::vector<Command> order;
  std::vector<std::optional<fs::path>> folders;
  for (const auto& [command, folder] : commands) {
    order.push_back(command);
    folders.push_back(folder);
  }
  // The control: the same set-up must refuse a flag the CLI does not know, or the checks
  // below would prove nothing.
  Command control = {"sf",
                     "data",
                     "query",
                     "--query",
                     "SELECT Id FROM Account",
                     "--target-org",
                     std::string(kAlias),
                     "--no-such-flag",
                     "x",
                     "--json"};
  order.push_back(control);
  folders.push_back(std::nullopt);
  // REST commands hand their body over, or take the reply, in a file of a folder that is gone
  // once the request returns; the folder is made again (the body written where the command line
  // names it) and removed after the run.
  std::vector<fs::path> body_folders;
  for (const Command& command : order) {
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
      if (command[i] == "--body" && command[i + 1].starts_with('@')) {
        const fs::path body = command[i + 1].substr(1);
        fs::create_directories(body.parent_path());
        std::ofstream(body) << "{}";
        body_folders.push_back(body.parent_path());
      }
      if (command[i] == "--stream-to-file") {
        const fs::path reply = command[i + 1];
        fs::create_directories(reply.parent_path());
        body_folders.push_back(reply.parent_path());
      }
    }
  }
  std::vector<process::ProcessResult> results(order.size());
  {
    // The CLI takes seconds to start; the commands are independent.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < order.size(); ++i) {
      threads.emplace_back([&, i] {
        Command command = order[i];
        command[0] = sf;
        const testing::FlagProbe probe;
        process::EnvironmentVariables command_environment = environment;
        if (is_rest_command(command)) {
          command_environment.emplace_back("FORCE_COLOR", "0");
        }
        results[i] = runner->run_process_with_env(command, folders[i], std::chrono::seconds(120),
                                                  probe, command_environment);
      });
    }
  }
  for (const fs::path& folder : body_folders) {
    fs::remove_all(folder);
  }
  const process::ProcessResult& refused = results.back();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->exit_code, 2) << refused->stdout;
  EXPECT_NE(refused->stdout.find("Nonexistent flag: --no-such-flag"), std::string::npos)
      << refused->stdout;
  order.pop_back();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string line = joined(order[i]);
    SCOPED_TRACE(line);
    ASSERT_TRUE(results[i]) << process::cli_run_error_text(results[i].error());
    const process::ProcessOutput& output = *results[i];
    const std::string all = output.stdout + output.stderr;
    for (const char* refusal :
         {"Nonexistent flag", "Unexpected argument", "Missing required flag", "Unknown flag",
          "command not found", "is not a sf command", "Parsing --target-org"}) {
      EXPECT_EQ(all.find(refusal), std::string::npos) << all;
    }
    // The CLI's exit code of a command line it cannot parse.
    EXPECT_NE(output.exit_code, 2) << all;
    EXPECT_FALSE(output.timed_out);
    if (is_rest_command(order[i])) {
      // Answered in text: no reply, and the CLI's own error line from the failed connection.
      EXPECT_NE(output.exit_code, 0) << all;
      EXPECT_FALSE(output.stdout.starts_with("HTTP/")) << all;
      EXPECT_NE(output.stderr.find("Error ("), std::string::npos) << all;
      continue;
    }
    const auto answer = nlohmann::ordered_json::parse(output.stdout, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << all;
    const bool addresses_org =
        std::find(order[i].begin(), order[i].end(), "--target-org") != order[i].end();
    if (addresses_org) {
      // It got as far as connecting to the org, which is not there.
      EXPECT_NE(output.exit_code, 0) << all;
      EXPECT_NE(answer.value("status", 0), 0) << all;
    } else {
      EXPECT_EQ(output.exit_code, 0) << all;
      EXPECT_EQ(answer.value("status", 0), 0) << all;
    }
  }
}

} // namespace
} // namespace quillmark::cli
