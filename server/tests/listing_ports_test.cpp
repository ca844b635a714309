// The port adapters over the org catalogues: the progress they report, the CLI commands they
// run, and the error each failure reaches the engine as (kind, words, org alias as detail).
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "main/ports/catalogue_ports.h"
#include "main/ports/field_catalogue_ports.h"
#include "main/ports/listing_ports.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

using testing::failure;
using testing::scripted_cli;
using testing::success;
using Strings = std::vector<std::string>;

// One probe that never reports cancellation, used by every test here that expects the port to go
// on and run its command.
const testing::NotCancelled kListingPortsNotCancelled;

// The CLI answer puts "zeta" before "Alpha", so the test can see the lister reorder them; byte
// order also puts capital "Alpha" first, so this fixture cannot tell a case-sensitive sort from a
// case-insensitive one.
const char* const kOrgList =
    R"({"nonScratchOrgs":[{"alias":"zeta","username":"z@x.com","orgId":"00D1"},{"alias":"Alpha","username":"a@x.com","orgId":"00D2"}]})";

// Reduces orgs to their aliases so order checks compare plain string vectors.
std::vector<std::string> aliases(const std::vector<domain::AuthorizedOrg>& orgs) {
  std::vector<std::string> names;
  for (const domain::AuthorizedOrg& org : orgs) {
    names.push_back(org.alias);
  }
  return names;
}

// The version check must run and report before the listing; both commands start with the scripted
// gateway's CLI path and end with "--json", and the listing skips the connection status of each
// org.
TEST(OrgLister, ChecksTheCliThenListsTheOrgsSorted) {
  auto cli = scripted_cli({{{"version"}, success(R"({"cliVersion":"@salesforce/cli/2.146.3"})")},
                           {{"org", "list"}, success(kOrgList)}});
  // The factory returns a callable; calling it with a probe runs the whole check-then-list
  // sequence.
  const auto orgs = make_org_lister(cli.reporter, cli.gateway)(kListingPortsNotCancelled);
  // Streaming the error text makes a failed assertion show why the lister failed.
  ASSERT_TRUE(orgs) << app_ports::workflow_error_text(orgs.error());
  EXPECT_EQ(aliases(*orgs), (Strings{"Alpha", "zeta"}));
  EXPECT_EQ(cli.sink->reports(), (Strings{"checkingCli", "listingOrgs"}));
  EXPECT_EQ(cli.runner->commands(), (std::vector<Strings>{{"/opt/sf/bin/sf", "version", "--json"},
                                                          {"/opt/sf/bin/sf", "org", "list",
                                                           "--skip-connection-status", "--json"}}));
}

// Exit code 127 with non-JSON output stands for a CLI that did not start; the org list answer is
// scripted but must not be reached, since only one command may run.
TEST(OrgLister, AFailedCheckIsAPrerequisiteAndNoOrgsAreListed) {
  auto cli = scripted_cli({{{"version"}, process::ProcessOutput{"not json", "", 127, false}},
                           {{"org", "list"}, success(kOrgList)}});
  const auto orgs = make_org_lister(cli.reporter, cli.gateway)(kListingPortsNotCancelled);
  ASSERT_FALSE(orgs);
  EXPECT_EQ(orgs.error().kind, app_ports::WorkflowErrorKind::Prerequisite);
  EXPECT_EQ(orgs.error().messages,
            Strings{"Salesforce CLI could not be started or did not return a valid version "
                    "response."});
  // No org detail, because the failure concerns the CLI itself rather than any org.
  EXPECT_FALSE(orgs.error().detail);
  EXPECT_EQ(cli.sink->reports(), Strings{"checkingCli"});
  EXPECT_EQ(cli.runner->commands().size(), 1u);
}

// With no scripted answers any command run would fail as an operation error, so getting exactly
// the engine's cancellation value shows the cancelled probe decided the result.
TEST(OrgLister, ACancelledRunIsTheEngineCancellation) {
  auto cli = scripted_cli({});
  const testing::AlwaysCancelled cancelled;
  const auto orgs = make_org_lister(cli.reporter, cli.gateway)(cancelled);
  ASSERT_FALSE(orgs);
  EXPECT_EQ(orgs.error(), app_ports::cancelled_error());
}

// Every listing of one org reports its stage, runs its command for that org, and names the org
// as the detail of its failure.
TEST(OrgListingPorts, ReportRunAndNameTheOrgOnFailure) {
  // Each case pairs one port call with the progress reports it must emit and, where not empty, the
  // exact command words between the CLI path and the trailing "--json".
  struct Case {
    const char* name;
    std::function<std::expected<app_ports::ListedComponents, app_ports::WorkflowError>(
        const testing::ScriptedCli&)>
        call;
    Strings reports;
    // An empty command skips the exact-words check; such cases are only checked for their
    // "--target-org" value.
    Strings command;
  };
  const std::vector<Case> cases = {
      {"metadata listing",
       [](const testing::ScriptedCli& cli) {
         return make_metadata_lister(cli.reporter, cli.gateway)("dev", "ApexClass",
                                                                kListingPortsNotCancelled);
       },
       {"listingMetadata:ApexClass"},
       {"org", "list", "metadata", "--metadata-type", "ApexClass", "--target-org", "dev"}},
      {"product bundles",
       [](const testing::ScriptedCli& cli) {
         return make_bundle_lister(cli.reporter, cli.gateway)("dev", kListingPortsNotCancelled);
       },
       {"listingMetadata:ProductBundle"},
       {"data", "query", "--query",
        "SELECT Id, Name FROM Product2 WHERE Type = 'Bundle' ORDER BY Name", "--target-org",
        "dev"}},
      {"constraint models",
       [](const testing::ScriptedCli& cli) {
         // The constraint model command is not pinned word for word, only its report and target
         // org.
         return make_constraint_model_lister(cli.reporter, cli.gateway)("dev",
                                                                        kListingPortsNotCancelled);
       },
       {"listingMetadata:ConstraintModel"},
       {}},
      {"object catalogue with a subject",
       [](const testing::ScriptedCli& cli) {
         // With "dev" as the subject the report gains ":dev"; the next case passes an empty
         // subject and expects the bare "listingObjects".
         return make_object_catalog(cli.reporter, cli.gateway)("dev", "dev",
                                                               kListingPortsNotCancelled);
       },
       {"listingObjects:dev"},
       {}},
      {"object catalogue without a subject",
       [](const testing::ScriptedCli& cli) {
         return make_object_catalog(cli.reporter, cli.gateway)("dev", "",
                                                               kListingPortsNotCancelled);
       },
       {"listingObjects"},
       {}},
      {"Apex tests list Apex classes whatever type is named",
       [](const testing::ScriptedCli& cli) {
         // Although CustomField is named, the port lists ApexClass and reports "listingApexTests".
         return make_type_metadata_lister(cli.reporter, cli.gateway)(
             "dev", metadata_types::MetadataType::CustomField, kListingPortsNotCancelled);
       },
       {"listingApexTests"},
       {"org", "list", "metadata", "--metadata-type", "ApexClass", "--target-org", "dev"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No scripted answers, so the single command fails with a message containing
    // "NoScriptedAnswer"; that is how every case reaches the failure path.
    auto cli = scripted_cli({});
    const auto listed = c.call(cli);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, app_ports::WorkflowErrorKind::Operation);
    ASSERT_EQ(listed.error().messages.size(), 1u);
    EXPECT_NE(listed.error().messages[0].find("NoScriptedAnswer"), std::string::npos)
        << listed.error().messages[0];
    // The org alias passed in becomes the error's detail.
    EXPECT_EQ(listed.error().detail, "dev");
    EXPECT_EQ(cli.sink->reports(), c.reports);
    const auto commands = cli.runner->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].back(), "--json");
    const Strings& words = commands[0];
    // The word right after "--target-org" must be the org alias.
    EXPECT_EQ(std::find(words.begin(), words.end(), "--target-org")[1], "dev");
    if (!c.command.empty()) {
      // Drops the CLI path at the front and "--json" at the back before comparing with the case's
      // words.
      EXPECT_EQ(Strings(words.begin() + 1, words.end() - 1), c.command);
    }
  }
}

// The reply lists Beta before Alpha, yet the result holds Alpha first, so the listing is sorted by
// API name; a null namespacePrefix is accepted.
TEST(OrgListingPorts, PassTheListingThrough) {
  auto cli = scripted_cli(
      {{{"org", "list", "metadata"},
        success(R"([{"fullName":"Beta"},{"fullName":"Alpha","namespacePrefix":null}])")}});
  const auto listed = make_metadata_lister(cli.reporter, cli.gateway)("dev", "ApexClass",
                                                                      kListingPortsNotCancelled);
  ASSERT_TRUE(listed) << app_ports::workflow_error_text(listed.error());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].api_name, "Alpha");
  EXPECT_EQ((*listed)[1].api_name, "Beta");
}

// Collapses a result of any success type into its error or nullopt, so listers with different
// success types fit in one table.
template <typename T>
std::optional<app_ports::WorkflowError>
failure_of(const std::expected<T, app_ports::WorkflowError>& result) {
  return result ? std::nullopt : std::optional(result.error());
}

// Each lister gets an always-cancelled probe and must return Cancelled, and the shared runner must
// record no command from any of them.
TEST(FieldCatalogueListers, StopWithTheOperationBeforeRunningTheCli) {
  const testing::AlwaysCancelled cancelled;
  const std::set<std::string> objects{"Product2"};
  auto cli = scripted_cli({});
  // The lambdas capture the CLI, objects and probe by reference; all of them live until the loop
  // ends.
  const std::vector<
      std::pair<const char*, std::function<std::optional<app_ports::WorkflowError>()>>>
      listers = {
          {"object fields",
           [&] {
             return failure_of(make_object_field_lister(cli.gateway)("dev", objects, cancelled));
           }},
          {"external key fields",
           [&] {
             return failure_of(
                 make_external_key_field_lister(cli.gateway)("dev", objects, cancelled));
           }},
          {"user permissions",
           [&] { return failure_of(make_user_permission_lister(cli.gateway)("dev", cancelled)); }},
      };
  for (const auto& [name, list] : listers) {
    SCOPED_TRACE(name);
    const std::optional<app_ports::WorkflowError> error = list();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, app_ports::WorkflowErrorKind::Cancelled);
  }
  EXPECT_TRUE(cli.runner->commands().empty());
}

// A username of only spaces counts as empty and is refused as an operation error before any
// command runs.
TEST(UserPermissionLister, RefusesABlankOrgWithoutRunningTheCli) {
  auto cli = scripted_cli({});
  const auto names = make_user_permission_lister(cli.gateway)("   ", kListingPortsNotCancelled);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().kind, app_ports::WorkflowErrorKind::Operation);
  EXPECT_EQ(names.error().messages,
            Strings{"The org username is empty, so its user permissions cannot be listed."});
  EXPECT_TRUE(cli.runner->commands().empty());
}

// A NOT_FOUND describe becomes a fixed message with no org detail, unlike the listing ports above.
TEST(UserPermissionLister, AnOrgWithoutThePermissionSetObjectFails) {
  auto cli = scripted_cli(
      {{{"sobject", "describe"}, failure("NOT_FOUND", "The requested resource does not exist")}});
  const auto names = make_user_permission_lister(cli.gateway)("dev", kListingPortsNotCancelled);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().messages, Strings{"The org does not expose the PermissionSet entity."});
  EXPECT_FALSE(names.error().detail);
}

// Only fields whose names begin with "Permissions" are kept, so "Name" and "permissionsLower" drop
// out; labels are keyed by the name without that prefix and skip blank ones, so
// "PermissionsHidden" with label "  " stays a field but gets no label.
TEST(UserPermissionLister, NamesTheLabelledPermissionFields) {
  auto cli = scripted_cli({{{"sobject", "describe"}, success(R"({"name":"PermissionSet","fields":[
      {"name":"PermissionsViewSetup","label":"View Setup","type":"boolean"},
      {"name":"PermissionsApiEnabled","label":"API Enabled","type":"boolean"},
      {"name":"PermissionsHidden","label":"  ","type":"boolean"},
      {"name":"Name","label":"Name","type":"boolean"},
      {"name":"permissionsLower","label":"Lower","type":"boolean"}]})")}});
  const auto names = make_user_permission_lister(cli.gateway)("dev", kListingPortsNotCancelled);
  ASSERT_TRUE(names) << app_ports::workflow_error_text(names.error());
  EXPECT_EQ(names->permission_fields,
            (std::set<std::string>{"PermissionsApiEnabled", "PermissionsHidden",
                                   "PermissionsViewSetup"}));
  EXPECT_EQ(names->labels, (std::map<std::string, std::string>{{"ApiEnabled", "API Enabled"},
                                                               {"ViewSetup", "View Setup"}}));
  // The describe targets the PermissionSet object of the given org.
  EXPECT_EQ(cli.runner->commands().at(0),
            (Strings{"/opt/sf/bin/sf", "sobject", "describe", "--sobject", "PermissionSet",
                     "--target-org", "dev", "--json"}));
}

} // namespace
} // namespace quillmark::server::ports
