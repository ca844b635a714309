// The deploy run as a whole around its preparation steps: what a failed preparation does to a
// roll-back deployment, and the follow-ups that a package answer sets going.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "deploy_run/deploy_run.h"
#include "metadata_types/source_paths.h"
#include "retrieval/workspace.h"
#include "retry_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;
using domain::FlsMode;
using packaging::DeployOutcomeStatus;

// This is the opening tag shared by every context document here. The Broken row below appends only
// a release version to it and never closes it, so its document cannot be parsed.
constexpr std::string_view kContextOpen =
    "<ContextDefinition xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";

// Builds a complete context definition with one Account hydration detail. For example, ("9.0",
// "Name") gives release version 9.0 and the query attribute Name, which the field listers below
// report as present.
std::string whole_run_context_document(std::string_view version, std::string_view field) {
  return std::string(kContextOpen) + "    <releaseVersion>" + std::string(version) +
         "</releaseVersion>\n    <contextAttrHydrationDetails><objectName>Account</objectName>"
         "<queryAttribute>" +
         std::string(field) +
         "</queryAttribute></contextAttrHydrationDetails>\n"
         "</ContextDefinition>\n";
}

// Builds a permission set group with exactly one member. The name "Member" matches what the
// fixture's permission set lister returns, so the member is known unless that listing is made to
// fail.
std::string whole_run_group_document(std::string_view member) {
  return "<PermissionSetGroup xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
         "    <permissionSets>" +
         std::string(member) + "</permissionSets>\n</PermissionSetGroup>\n";
}

// Two orgs, a workspace holding the target documents the release version step reads, and
// ports that record every package deploy; each preparation step can be made to fail.
struct WholeRunFixture {
  // Declared before the workspace so it is constructed first, because the workspace's initialiser
  // reads anchor.path().
  domain::testing_support::TempDir anchor;
  // Dereferences the expected without checking it, so each fixture assumes the workspace was
  // prepared.
  std::shared_ptr<retrieval::Workspace> workspace =
      *retrieval::prepare_workspace({anchor.path(), anchor.path() / "tideloom"}, "65.0");
  // Both the comparison session and the selection are built from these rows, so run() deploys
  // every row pushed here.
  std::vector<ComparisonRow> session_rows;
  testing::ScriptedDeployer deployer;
  // Counts calls to the org lister. A roll-back abort must leave it at zero, which shows the run
  // stopped before it ever listed orgs.
  int org_listings = 0;
  bool fail_group_listing = false;
  bool fail_target_fields = false;

  // Writes the given text at the deploy path of the component in the target project, creating the
  // folders. The release version step then finds a target version to compare against.
  void target_file(std::string_view type, const std::string& name, std::string_view text) {
    const auto& path_template =
        metadata_types::type_descriptor(testing::type_named(type)).path_template;
    const auto path = workspace->target_project() / "force-app" / "main" / "default" /
                      *metadata_types::component_path_for_deploy(path_template, name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // Each call builds a new session over the current rows. Its release callback returns no error,
  // so releasing the workspace never fails here.
  std::shared_ptr<comparison::ComparisonSession> session() {
    auto contents = testing::org_contents(session_rows);
    return std::make_shared<comparison::ComparisonSession>(
        contents, comparison::WorkspaceRelease{
                      workspace, [] { return std::optional<app_ports::WorkflowError>(); }});
  }

  // Listing permission sets fails only when fail_group_listing is set, and listing fields fails
  // only for the target org when fail_target_fields is set. The deployer wraps these ports so that
  // every package deploy is recorded in deployer.calls.
  app_ports::AppPorts ports() {
    auto ports = testing::RecordingPorts().ports();
    ports.org_lister = [this](const concurrency::CancellationProbe&)
        -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
      ++org_listings;
      return std::vector<domain::AuthorizedOrg>{testing::kSourceOrg, testing::kTargetOrg};
    };
    ports.permission_set_lister = [this](std::string_view, app_ports::Probe)
        -> std::expected<std::vector<std::string>, app_ports::WorkflowError> {
      if (fail_group_listing) {
        return std::unexpected(app_ports::new_workflow_error(
            app_ports::WorkflowErrorKind::Operation, "INVALID_SESSION_ID: Session expired"));
      }
      return std::vector<std::string>{"Member"};
    };
    ports.object_field_lister =
        [this](
            std::string_view org, const std::set<std::string>&,
            app_ports::Probe) -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
      // Only the target's listing fails, so the source listing still succeeds, and the failure
      // belongs to the reference step, not to an earlier listing.
      if (org == testing::kTargetOrg.username && fail_target_fields) {
        return std::unexpected(app_ports::new_workflow_error(
            app_ports::WorkflowErrorKind::Operation, "REQUEST_LIMIT_EXCEEDED"));
      }
      return cli::ObjectFieldListing{{"Account"}, {{"Account", "Name"}}};
    };
    return deployer.ports(ports);
  }

  // Selects every session row and passes no FLS transfer and no containers, so only the
  // preparation steps and the package deploy act.
  std::expected<DeployRunResult, app_ports::WorkflowError> run(DeployMode mode) {
    comparison::RowSelection selection;
    for (const ComparisonRow& chosen : session_rows) {
      selection.insert(chosen.key());
    }
    const auto compared = session();
    const testing::SettableProbe probe;
    return run_deployment(ports(), *compared,
                          {selection, FlsMode::NONE, std::nullopt, mode, std::nullopt}, probe);
  }
};

// The expected abort messages follow the "The package was not deployed: " prefix. The release
// failure is matched only by its prefix because the parser's details come after it.
constexpr std::string_view kGroupFailure =
    "The target's Permission Sets could not be listed: INVALID_SESSION_ID: Session expired";
constexpr std::string_view kFieldsFailure =
    "The org's object fields could not be listed: REQUEST_LIMIT_EXCEEDED";
constexpr std::string_view kReleaseFailurePrefix =
    "Could not parse the context definition document: ";

TEST(DeployRunRollBackAbort, TheFirstFailedPreparationInStepOrderAbortsARollBackDeployment) {
  struct Case {
    bool group_fails;
    bool release_fails;
    bool references_fail;
    // The step whose first failure the abort reports.
    std::string_view reported;
  };
  // Each case lists which steps fail, and reported names the earliest one in the order group,
  // release version, references. {false, true, true} reports the release failure, and all three
  // failing reports the group failure.
  const std::vector<Case> cases = {
      {true, false, false, kGroupFailure},        {false, true, false, kReleaseFailurePrefix},
      {false, false, true, kFieldsFailure},       {true, true, true, kGroupFailure},
      {false, true, true, kReleaseFailurePrefix},
  };
  // VALIDATE_ONLY and ALL_OR_NOTHING roll back, so any failed preparation aborts them. BEST_EFFORT
  // drops only the affected rows and goes on.
  for (const DeployMode mode :
       {DeployMode::VALIDATE_ONLY, DeployMode::ALL_OR_NOTHING, DeployMode::BEST_EFFORT}) {
    for (const Case& item : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "mode " << static_cast<int>(mode) << " group " << item.group_fails
                   << " release " << item.release_fails << " references " << item.references_fail);
      WholeRunFixture fixture;
      fixture.fail_group_listing = item.group_fails;
      fixture.fail_target_fields = item.references_fail;
      // No preparation step touches an Apex class, so Foo is packaged in every best-effort case.
      fixture.session_rows.push_back(testing::row("ApexClass", "Foo"));
      fixture.session_rows.push_back(testing::row("PermissionSetGroup", "Sales", ChangeKind::UPDATE,
                                                  whole_run_group_document("Member")));
      if (item.release_fails) {
        // Its target holds a version, so the release version step must rewrite the document it
        // cannot read.
        fixture.target_file("ContextDefinition", "Broken",
                            whole_run_context_document("1.0", "Name"));
        // The source copy of Broken holds a release version but no closing tag and no hydration
        // details.
        fixture.session_rows.push_back(
            testing::row("ContextDefinition", "Broken", ChangeKind::UPDATE,
                         std::string(kContextOpen) + "    <releaseVersion>9.0</releaseVersion>\n"));
      }
      // Context references Account.Name, so checking it needs the target's field listing. When
      // that listing fails, Context is removed in best effort.
      fixture.session_rows.push_back(testing::row("ContextDefinition", "Context", ChangeKind::ADD,
                                                  whole_run_context_document("9.0", "Name")));

      const auto result = fixture.run(mode);
      // When the run rolls back, it must fail with exactly one Operation message naming the first
      // failed step. It must call no package deploy and list no orgs.
      if (mode != DeployMode::BEST_EFFORT) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, app_ports::WorkflowErrorKind::Operation);
        ASSERT_EQ(result.error().messages.size(), 1U)
            << app_ports::workflow_error_text(result.error());
        EXPECT_THAT(
            result.error().messages.front(),
            ::testing::StartsWith("The package was not deployed: " + std::string(item.reported)));
        EXPECT_TRUE(fixture.deployer.calls->empty());
        EXPECT_EQ(fixture.org_listings, 0);
        continue;
      }
      // In best effort, each failed step removes only its own row. Broken is never packaged
      // because its document cannot be read.
      ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
      ASSERT_FALSE(fixture.deployer.calls->empty());
      const auto packaged = testing::names_of(fixture.deployer.calls->front().rows);
      EXPECT_THAT(packaged, ::testing::Contains("Foo"));
      EXPECT_THAT(packaged, ::testing::Not(::testing::Contains("Broken")));
      // ::testing::Value returns whether the matcher holds, so Sales is packaged exactly when the
      // group listing succeeded.
      EXPECT_EQ(::testing::Value(packaged, ::testing::Contains("Sales")), !item.group_fails);
      EXPECT_EQ(::testing::Value(packaged, ::testing::Contains("Context")), !item.references_fail);
      std::size_t failed_rows = 0;
      for (const auto& outcome : result->outcome_rows) {
        if (outcome.status == DeployOutcomeStatus::FAILED) {
          ++failed_rows;
        }
      }
      // Every failed step fails exactly one row, adding bools as 0 or 1. All three failing gives
      // 3, for Sales, Broken and Context.
      EXPECT_EQ(failed_rows, static_cast<std::size_t>(item.group_fails) + item.release_fails +
                                 item.references_fail);
    }
  }
}

// Builds a Profile or PermissionSet document, using root as the element name, that enables the
// ManageFoo and ApiEnabled user permissions.
std::string whole_run_permission_document(std::string_view root) {
  return "<" + std::string(root) +
         " xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
         "    <userPermissions><enabled>true</enabled><name>ManageFoo</name></userPermissions>\n"
         "    <userPermissions><enabled>true</enabled><name>ApiEnabled</name></userPermissions>\n"
         "</" +
         std::string(root) + ">\n";
}

// Both orgs know every name the documents use, so the preparation cuts nothing and only the
// package answer can set a retry going.
app_ports::AppPorts whole_run_follow_up_ports(int& org_listings) {
  auto ports = testing::RecordingPorts().ports();
  ports.org_lister = [&org_listings](const concurrency::CancellationProbe&)
      -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
    ++org_listings;
    return std::vector<domain::AuthorizedOrg>{testing::kSourceOrg, testing::kTargetOrg};
  };
  ports.permission_set_lister =
      [](std::string_view,
         app_ports::Probe) -> std::expected<std::vector<std::string>, app_ports::WorkflowError> {
    // The target already has a permission set named Old, so a group member Old counts as existing
    // in the target.
    return std::vector<std::string>{"Old"};
  };
  ports.object_field_lister =
      [](std::string_view, const std::set<std::string>&,
         app_ports::Probe) -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
    // Both Account.Name and Account.Status__c exist here, so the preparation keeps the Status__c
    // reference, and only the package answer can name it.
    return cli::ObjectFieldListing{{"Account"}, {{"Account", "Name"}, {"Account", "Status__c"}}};
  };
  ports.user_permission_lister =
      [](std::string_view,
         app_ports::Probe) -> std::expected<merging::OrgUserPermissions, app_ports::WorkflowError> {
    // Both user permissions the documents enable are known here, so the preparation cuts neither
    // ManageFoo nor ApiEnabled.
    return merging::OrgUserPermissions{{"PermissionsApiEnabled", "PermissionsManageFoo"},
                                       {{"ManageFoo", "Manage Foo"}}};
  };
  ports.metadata_lister =
      [](std::string_view, std::string_view,
         app_ports::Probe) -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
    return app_ports::ListedComponents{};
  };
  return ports;
}

// Each case fails the first package answer and checks that the second call resends only the named
// component, cut or uncut. The resent row's final outcome must be SUCCEEDED and carry the retry
// note.
TEST(DeployRunFollowUps, EachRetryIsReachedFromAWholeRunAndResendsItsComponentWithoutTheCut) {
  struct Case {
    std::vector<ComparisonRow> rows;
    // The first package answer fails these rows with these messages; every later one succeeds.
    std::map<std::string, std::string> failures;
    std::string resent;
    // Empty when the retry sends its component uncut.
    std::string cut;
    std::string note;
  };
  // Admin is failed by name for ManageFoo, so ManageFoo is cut. Context is failed by name for
  // Status__c, so Status__c is cut.
  const std::vector<Case> cases = {
      {{testing::row("Profile", "Admin", ChangeKind::UPDATE,
                     whole_run_permission_document("Profile"))},
       {{"Admin", "Unknown user permission: ManageFoo."}},
       "Admin",
       "ManageFoo",
       "Retry of this Profile without the reference(s) the target named"},
      // A member that already existed stays in the group, so the group goes again uncut.
      {{testing::row("PermissionSet", "Old", ChangeKind::UPDATE,
                     whole_run_permission_document("PermissionSet")),
        testing::row("PermissionSetGroup", "Sales", ChangeKind::UPDATE,
                     "<PermissionSetGroup xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                     "    <permissionSets>Old</permissionSets>\n</PermissionSetGroup>\n")},
       {{"Old", "bad"}, {"Sales", "Permission set Old is invalid"}},
       "Sales",
       {},
       "Retried this Permission Set Group without the Permission Set(s) that did not deploy in "
       "this run: Every referenced Permission Set failed in this deployment."},
      {{testing::row("ContextDefinition", "Context", ChangeKind::UPDATE,
                     whole_run_context_document("1.0", "Status__c"))},
       {{"Context", "No such column 'Status__c' on entity Account"}},
       "Context",
       "Status__c",
       "Retry of this Context Definition without the references that did not deploy in this run "
       "or that the target named"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.resent);
    int org_listings = 0;
    testing::ScriptedDeployer deployer;
    // The flag is held by a shared pointer, so every copy of the script sees the same state. Only
    // the first package answer can fail a row.
    auto first = std::make_shared<bool>(true);
    deployer.script = [first, failures = item.failures](const std::vector<ComparisonRow>& rows) {
      packaging::PackageDeployResult answer;
      answer.package_evaluated = true;
      for (const ComparisonRow& sent : rows) {
        const auto failure = failures.find(sent.name());
        // A row fails only on the first call and only if it appears in failures. Every later call,
        // including the retry, succeeds.
        const bool fails = *first && failure != failures.end();
        answer.outcome_rows.push_back(
            {sent.name(), sent.type(), fails ? failure->second : std::string(), sent.change,
             fails ? DeployOutcomeStatus::FAILED : DeployOutcomeStatus::SUCCEEDED});
      }
      *first = false;
      return std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>(answer);
    };
    comparison::RowSelection selection;
    for (const ComparisonRow& chosen : item.rows) {
      selection.insert(chosen.key());
    }
    testing::SessionFixture fixture(testing::org_contents(item.rows));
    const testing::SettableProbe probe;
    const auto result = run_deployment(
        deployer.ports(whole_run_follow_up_ports(org_listings)), *fixture.session,
        {selection, FlsMode::NONE, std::nullopt, DeployMode::BEST_EFFORT, std::nullopt}, probe);
    ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
    // The first call is the main package and the second is the first retry. Checking for at least
    // two allows further calls.
    ASSERT_GE(deployer.calls->size(), 2U);
    const auto& retry = (*deployer.calls)[1].rows;
    ASSERT_THAT(testing::names_of(retry), ::testing::ElementsAre(item.resent));
    // An empty cut means the component went again uncut, so there is nothing to check is absent.
    if (!item.cut.empty()) {
      EXPECT_THAT(retry.front().snapshot.metadata, ::testing::Not(::testing::HasSubstr(item.cut)));
    }
    // The resent component's final outcome replaces the failure with success and adds the retry's
    // note to the message.
    for (const auto& outcome : result->outcome_rows) {
      if (outcome.name == item.resent) {
        EXPECT_EQ(outcome.status, DeployOutcomeStatus::SUCCEEDED) << outcome.message;
        EXPECT_THAT(outcome.message, ::testing::HasSubstr(item.note));
      }
    }
  }
}

TEST(DeployRunFollowUps, TheContextRetryReadsTheFailureAsTheTargetWroteItNotWithTheRunsNotes) {
  // The preparation cuts the mapping of Region__c, an object only the source has, and rewrites
  // the release version; its notes name what they changed, Region__c among it. The target then
  // rejects the definition for a reason naming no reference, so nothing is left to retry: read
  // with the notes, the kept field Account.Region__c would look named and be cut and resent.
  WholeRunFixture fixture;
  // The target holds version 1.0, so the source's 9.0 is rewritten, and this rewrite is one of the
  // notes the run adds.
  fixture.target_file("ContextDefinition", "Context", whole_run_context_document("1.0", "Name"));
  fixture.session_rows.push_back(
      testing::row("ContextDefinition", "Context", ChangeKind::UPDATE,
                   std::string(kContextOpen) +
                       "    <releaseVersion>9.0</releaseVersion>\n"
                       "    <contextAttrHydrationDetails><objectName>Account</objectName>"
                       "<queryAttribute>Name</queryAttribute></contextAttrHydrationDetails>\n"
                       "    <contextAttrHydrationDetails><objectName>Account</objectName>"
                       "<queryAttribute>Region__c</queryAttribute></contextAttrHydrationDetails>\n"
                       "    <contextNodeMappings><object>Region__c</object></contextNodeMappings>\n"
                       "</ContextDefinition>\n"));
  auto ports = fixture.ports();
  // Region__c is listed as an object only for the source, so its node mapping is cut. Both orgs
  // list the field Account.Region__c, so that hydration reference is kept.
  ports.object_field_lister =
      [](std::string_view org, const std::set<std::string>&,
         app_ports::Probe) -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
    std::set<std::string> objects{"Account"};
    if (org == testing::kSourceOrg.username) {
      objects.insert("Region__c");
    }
    return cli::ObjectFieldListing{objects, {{"Account", "Name"}, {"Account", "Region__c"}}};
  };
  // Every package answer fails the definition with "Invalid value", a message that names no
  // reference.
  fixture.deployer.script = testing::answer_each([](const ComparisonRow& sent) {
    return testing::failed("ContextDefinition", sent.name(), "Invalid value", sent.change);
  });
  ports.package_deployer = fixture.deployer.ports().package_deployer;
  const auto compared = fixture.session();
  const testing::SettableProbe probe;
  const auto result = run_deployment(ports, *compared,
                                     {{testing::key("ContextDefinition", "Context")},
                                      FlsMode::NONE,
                                      std::nullopt,
                                      DeployMode::BEST_EFFORT,
                                      std::nullopt},
                                     probe);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  // Exactly one package call shows that no retry followed, because the target's message named
  // nothing to cut.
  ASSERT_EQ(fixture.deployer.calls->size(), 1U);
  // The kept field reference Account.Region__c reached the package untouched.
  EXPECT_THAT(fixture.deployer.calls->front().rows.front().snapshot.metadata,
              ::testing::HasSubstr("Region__c</queryAttribute>"));
  ASSERT_EQ(result->outcome_rows.size(), 1U);
  // The target's message comes first, followed by the run's notes. Both field references, Name and
  // Region__c, were kept, and the single object mapping was left out.
  EXPECT_EQ(result->outcome_rows.front().message,
            "Invalid value Release version 9.0 rewritten to the target's 1.0. Kept 2 of 2 field "
            "references and 0 of 1 object mappings in this context; 1 left out: Region__c.");
}

} // namespace
} // namespace quillmark::deploy_run
