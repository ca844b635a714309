// The preparation of Permission Set Groups, Context Definitions, Permission Sets and Profiles
// before the package deploy: what is cut, what leaves the package and what ends the run.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "deploy_run/document_preparation.h"
#include "metadata_types/source_paths.h"
#include "retrieval/workspace.h"
#include "retry_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ChangeKind;
using domain::DeployMode;
using packaging::DeployOutcomeStatus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace testing;

// Every fake port in this file fails through this helper, so the kind decides whether a step ends
// the run or only drops rows. The text given here reappears word for word at the end of the
// failure messages the tests expect.
app_ports::WorkflowError error(app_ports::WorkflowErrorKind kind, std::string_view text) {
  return app_ports::new_workflow_error(kind, text);
}

// Builds a Permission Set Group document with one permissionSets element per member, in the order
// given. The tests compare its text by substring, so each member name must appear only where it is
// listed.
std::string group_document(std::vector<std::string> members) {
  std::string text = "<PermissionSetGroup xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
  for (const auto& member : members) {
    text += "    <permissionSets>" + member + "</permissionSets>\n";
  }
  return text + "</PermissionSetGroup>\n";
}

// Three members meet three fates. Listed is kept because the target lists it. BrandNew is kept
// because the package adds it. Absent is cut because the target lacks it and the package only
// updates it. That is 2 kept of 3, which the note spells out.
TEST(PermissionSetGroupPreparation, KeepsListedAndNewPermissionSetsOnly) {
  // Absent is deployed too, but as a change: only a new permission set joins what the target
  // lists.
  std::vector<domain::ComparisonRow> rows{row("PermissionSet", "BrandNew", ChangeKind::ADD),
                                          row("PermissionSetGroup", "Sales", ChangeKind::ADD,
                                              group_document({"Listed", "BrandNew", "Absent"})),
                                          row("PermissionSet", "Absent", ChangeKind::UPDATE)};
  // The test fills only the permission set lister, since that is the only listing this step asks
  // for.
  auto ports = app_ports::unfilled_app_ports();
  ports.permission_set_lister =
      [](std::string_view org,
         app_ports::Probe) -> std::expected<std::vector<std::string>, app_ports::WorkflowError> {
    // The group's members are checked against the target org, never the source, so the fake
    // rejects any other org name.
    EXPECT_EQ(org, "target@example.com");
    return std::vector<std::string>{"Listed"};
  };
  const auto app = app::new_app(ports);
  SettableProbe probe;
  const auto prepared = prepare_permission_set_groups(app->ports(), *org_session(), rows, probe);
  ASSERT_TRUE(prepared) << prepared.error().messages.front();
  // The step rewrites the group row's metadata in place. rows[1] is the group, and the Permission
  // Set rows around it keep their documents.
  EXPECT_THAT(rows[1].snapshot.metadata, Not(HasSubstr("Absent")));
  EXPECT_THAT(rows[1].snapshot.metadata, HasSubstr("BrandNew"));
  EXPECT_EQ(prepared->output.notes.at(key("PermissionSetGroup", "Sales")),
            "Kept 2 of 3 permission sets in this group; 1 left out: Absent.");
  // Available permission sets join what the target lists with the permission sets the package
  // adds. Absent stays out because an UPDATE row does not make it new to the target.
  EXPECT_EQ(prepared->available_permission_sets, (std::set<std::string>{"BrandNew", "Listed"}));
}

// The same listing failure is checked under two kinds. An Operation error only takes the groups
// out of the package, while a Cancelled error turns the whole step into an error.
TEST(PermissionSetGroupPreparation, AFailedListingTakesTheGroupsOutAndACancelledOneEndsTheRun) {
  for (const auto kind :
       {app_ports::WorkflowErrorKind::Operation, app_ports::WorkflowErrorKind::Cancelled}) {
    std::vector<domain::ComparisonRow> rows{
        row("PermissionSetGroup", "Sales", ChangeKind::ADD, group_document({"A"})),
        row("ApexClass", "Other")};
    auto ports = app_ports::unfilled_app_ports();
    ports.permission_set_lister = [kind](std::string_view, app_ports::Probe)
        -> std::expected<std::vector<std::string>, app_ports::WorkflowError> {
      return std::unexpected(error(kind, "INVALID_SESSION_ID: Session expired"));
    };
    const auto app = app::new_app(ports);
    SettableProbe probe;
    // rows is edited in place, so the Operation pass can check below which rows were removed.
    const auto prepared = prepare_permission_set_groups(app->ports(), *org_session(), rows, probe);
    if (kind == app_ports::WorkflowErrorKind::Cancelled) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error().kind, app_ports::WorkflowErrorKind::Cancelled);
      // A cancelled step returns no output, so there are no rows or failures to inspect for this
      // kind.
      continue;
    }
    ASSERT_TRUE(prepared);
    // Only the group leaves the package. The ApexClass row, which needs no listing, stays where it
    // was.
    EXPECT_THAT(names_of(rows), ElementsAre("Other"));
    ASSERT_EQ(prepared->output.failures.size(), 1U);
    // The failure row carries the group's key and its ChangeKind. Its message is the fixed prefix
    // followed by the lister's error text.
    EXPECT_EQ(prepared->output.failures[0],
              failed("PermissionSetGroup", "Sales",
                     "The target's Permission Sets could not be listed: INVALID_SESSION_ID: "
                     "Session expired",
                     ChangeKind::ADD));
  }
}

// Target documents written into the session's workspace, as the comparison retrieved them.
struct ReleaseVersionPreparation : ::testing::Test {
  // Each test gets a fresh temporary directory, with the workspace prepared under it at API
  // version 65.0. The expected value is dereferenced without a check, so a failed preparation
  // breaks the fixture itself.
  domain::testing_support::TempDir anchor;
  std::shared_ptr<retrieval::Workspace> workspace =
      *retrieval::prepare_workspace({anchor.path(), anchor.path() / "tideloom"}, "65.0");
  // These are the rows the session holds, which are separate from the rows handed to the step. The
  // step can therefore read target documents for rows that are not being deployed.
  std::vector<domain::ComparisonRow> session_rows;

  // Builds a minimal Context Definition carrying only the given release version, so a rewrite
  // shows as an exact text difference.
  static std::string document(std::string_view version) {
    return "<ContextDefinition xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
           "    <releaseVersion>" +
           std::string(version) + "</releaseVersion>\n</ContextDefinition>\n";
  }

  // The path comes from the type's own path template under force-app/main/default in the target
  // project. This is the same place the step reads the target's document from.
  std::filesystem::path target_path(const std::string& name) const {
    const auto& path_template =
        metadata_types::type_descriptor(type_named("ContextDefinition")).path_template;
    return workspace->target_project() / "force-app" / "main" / "default" /
           *metadata_types::component_path_for_deploy(path_template, name);
  }

  // The parent folders are created first because the fresh workspace has no type folder yet.
  // Without them the ofstream would open nothing and write nothing.
  void target_file(const std::string& name, std::string_view text) {
    std::filesystem::create_directories(target_path(name).parent_path());
    std::ofstream(target_path(name)) << text;
  }

  // The session copies the shared org contents with its rows swapped for session_rows. Its
  // workspace release callback always reports no error.
  std::shared_ptr<comparison::ComparisonSession> session() {
    auto contents = org_session()->contents();
    contents.rows = session_rows;
    return std::make_shared<comparison::ComparisonSession>(
        contents, comparison::WorkspaceRelease{
                      workspace, [] { return std::optional<app_ports::WorkflowError>(); }});
  }
};

// Own has its own target file, so it takes 1.0. Unreadable has a folder where its file should be,
// so it takes the fallback, which the expectation fixes as Long's 1.2.0 rather than Short's 1.2.
// Missing has nothing in the target and keeps 9.0.
TEST_F(ReleaseVersionPreparation, OwnTargetVersionElseFallbackElseLeftAlone) {
  target_file("Own", document("1.0"));
  target_file("Short", document("1.2"));
  target_file("Long", document("1.2.0"));
  // A folder where the file should be cannot be read: that document takes the fallback.
  std::filesystem::create_directories(target_path("Unreadable"));
  for (const auto* name : {"Own", "Short", "Long", "Unreadable", "Missing"}) {
    session_rows.push_back(row("ContextDefinition", name, ChangeKind::UPDATE, document("9.0")));
  }
  // Only Own, Unreadable and Missing go to the step. Short and Long serve only as target documents
  // the fallback can come from.
  std::vector<domain::ComparisonRow> rows{session_rows[0], session_rows[3], session_rows[4]};
  SettableProbe probe;
  const auto app = app::new_app(app_ports::unfilled_app_ports());
  const auto prepared =
      prepare_context_definition_release_versions(app->ports(), *session(), rows, probe);
  ASSERT_TRUE(prepared);
  // Notes appear only for rows whose version changed, so Missing, which is left alone, has no
  // entry.
  EXPECT_EQ(prepared->notes, (StepNotes{{key("ContextDefinition", "Own"),
                                         "Release version 9.0 rewritten to the target's 1.0."},
                                        {key("ContextDefinition", "Unreadable"),
                                         "Release version 9.0 rewritten to the target's 1.2.0."}}));
  EXPECT_EQ(rows[0].snapshot.metadata, document("1.0"));
  EXPECT_EQ(rows[1].snapshot.metadata, document("1.2.0"));
  EXPECT_EQ(rows[2].snapshot.metadata, document("9.0"));
}

// Builds a Context Definition with one hydration detail per object and field pair, in the order
// given.
std::string preparation_context_document(std::vector<std::pair<std::string, std::string>> fields) {
  std::string text = "<ContextDefinition xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
  for (const auto& [object, field] : fields) {
    text += "    <contextAttrHydrationDetails><objectName>" + object +
            "</objectName><queryAttribute>" + field +
            "</queryAttribute></contextAttrHydrationDetails>\n";
  }
  return text + "</ContextDefinition>\n";
}

// The source lists Name, Region__c and Tier__c, and the target lists only Name. Region__c is cut
// as the source's alone. Tier__c survives because the package adds its CustomField. Local__c is
// kept because the source does not list it either.
TEST(ContextReferencePreparation, CutsWhatOnlyTheSourceHasUnlessThePackageBringsIt) {
  std::vector<domain::ComparisonRow> rows{
      row("ContextDefinition", "Sales", ChangeKind::ADD,
          preparation_context_document({{"Account", "Name"},
                                        {"Account", "Region__c"},
                                        {"Account", "Tier__c"},
                                        {"Account", "Local__c"}})),
      row("CustomField", "Account.Tier__c", ChangeKind::ADD)};
  auto ports = app_ports::unfilled_app_ports();
  std::vector<std::string> listed;
  // The fake records every org it is asked about, in call order. Its expectation checks that each
  // call asks only for the objects the definition names.
  ports.object_field_lister =
      [&listed](
          std::string_view org, const std::set<std::string>& objects,
          app_ports::Probe) -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
    listed.emplace_back(org);
    EXPECT_EQ(objects, (std::set<std::string>{"Account"}));
    if (org == "source@example.com") {
      return cli::ObjectFieldListing{
          {"Account"}, {{"Account", "Name"}, {"Account", "Region__c"}, {"Account", "Tier__c"}}};
    }
    return cli::ObjectFieldListing{{"Account"}, {{"Account", "Name"}}};
  };
  SettableProbe probe;
  const auto prepared = prepare_context_definition_references(ports, *org_session(), rows, probe);
  ASSERT_TRUE(prepared);
  EXPECT_THAT(listed, ElementsAre("source@example.com", "target@example.com"));
  // Region__c is the source's only; Tier__c travels in this package; Local__c the source does
  // not list, so the target is left to judge it.
  EXPECT_THAT(rows[0].snapshot.metadata, Not(HasSubstr("Region__c")));
  EXPECT_THAT(rows[0].snapshot.metadata, HasSubstr("Tier__c"));
  EXPECT_THAT(rows[0].snapshot.metadata, HasSubstr("Local__c"));
  EXPECT_THAT(prepared->notes.at(key("ContextDefinition", "Sales")),
              HasSubstr("Account.Region__c"));
  // The field the package brings is counted among the target's names, so later steps treat it as
  // present in the target.
  EXPECT_TRUE(prepared->target_names.field_references.contains({"Account", "Tier__c"}));
  // The text from before the cut is kept under the row's key, so Region__c can still be found
  // there after it has left the deployed metadata.
  EXPECT_THAT(prepared->unfiltered_texts.at(key("ContextDefinition", "Sales")),
              HasSubstr("Region__c"));
}

// The source listing succeeds with nothing in it and the target listing fails. Under Operation the
// definition leaves the package with a failure row, and under Cancelled the step returns an error.
TEST(ContextReferencePreparation, AFailedFieldListingTakesTheDefinitionsOut) {
  for (const auto kind :
       {app_ports::WorkflowErrorKind::Operation, app_ports::WorkflowErrorKind::Cancelled}) {
    std::vector<domain::ComparisonRow> rows{
        row("ContextDefinition", "Sales", ChangeKind::ADD,
            preparation_context_document({{"Account", "Name"}}))};
    auto ports = app_ports::unfilled_app_ports();
    ports.object_field_lister =
        [kind](
            std::string_view org, const std::set<std::string>&,
            app_ports::Probe) -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
      if (org == "source@example.com") {
        // An empty listing counts as success, so the failure under test comes only from the target
        // call.
        return cli::ObjectFieldListing{};
      }
      return std::unexpected(error(kind, "REQUEST_LIMIT_EXCEEDED"));
    };
    SettableProbe probe;
    const auto prepared = prepare_context_definition_references(ports, *org_session(), rows, probe);
    if (kind == app_ports::WorkflowErrorKind::Cancelled) {
      ASSERT_FALSE(prepared);
      continue;
    }
    ASSERT_TRUE(prepared);
    // The only row was the definition, so taking it out leaves the row list empty.
    EXPECT_THAT(rows, IsEmpty());
    EXPECT_THAT(prepared->extra_outcome_rows,
                ElementsAre(failed("ContextDefinition", "Sales",
                                   "The org's object fields could not be listed: "
                                   "REQUEST_LIMIT_EXCEEDED",
                                   ChangeKind::ADD)));
  }
}

struct PermissionDocumentPreparation : ::testing::Test {
  SettableProbe probe;
  // The cache outlives each call to ports() within a test, so loaders built from it can reuse an
  // org's listing.
  UserPermissionCache cache;
  std::vector<std::string> listed_orgs;
  // The source reports two user permission fields, including ManageFoo, and the target reports
  // only PermissionsApiEnabled. That gap is what the cut is measured against.
  std::map<std::string, merging::OrgUserPermissions> permissions{
      {"source@example.com",
       {{"PermissionsApiEnabled", "PermissionsManageFoo"}, {{"ManageFoo", "Manage Foo"}}}},
      {"target@example.com", {{"PermissionsApiEnabled"}, {}}}};
  std::vector<std::string> listed_types;

  // Both orgs get the same field listing, Account.Name alone, and every metadata type lists the
  // single component Known. Any other reference therefore counts as absent from the target unless
  // the package brings it.
  app_ports::AppPorts ports() {
    auto ports = app_ports::unfilled_app_ports();
    ports.user_permission_lister = [this](std::string_view org, app_ports::Probe)
        -> std::expected<merging::OrgUserPermissions, app_ports::WorkflowError> {
      listed_orgs.emplace_back(org);
      return permissions.at(std::string(org));
    };
    ports.object_field_lister =
        [](std::string_view, const std::set<std::string>&,
           app_ports::Probe) -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
      return cli::ObjectFieldListing{{"Account"}, {{"Account", "Name"}}};
    };
    // The types asked for are recorded, so a test can check that fields are never listed through
    // this port.
    ports.metadata_lister = [this](std::string_view, std::string_view type, app_ports::Probe)
        -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
      listed_types.emplace_back(type);
      return app_ports::ListedComponents{{"Known", "Known"}};
    };
    return ports;
  }

  // Wraps each block in the given root element, one block per line, so Profile and Permission Set
  // documents can share one builder.
  static std::string document(std::string_view root, std::vector<std::string> blocks) {
    std::string text =
        "<" + std::string(root) + " xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
    for (const auto& block : blocks) {
      text += "    " + block + "\n";
    }
    return text + "</" + std::string(root) + ">\n";
  }
};

// There are three user permissions. ManageFoo is cut because only the source knows it, Unheard
// stays because neither org reports it, and ApiEnabled stays because both do. That gives 2 of 3.
// There are four references. Known stays because the target lists it, Shipped stays because the
// package adds it, and Lost and Account.Gone__c are cut. That gives 2 of 4.
TEST_F(PermissionDocumentPreparation, CutsWhatOnlyTheSourceKnowsAndWhatTheTargetLacks) {
  const auto permission_set = document(
      "PermissionSet",
      {"<userPermissions><enabled>true</enabled><name>ManageFoo</name></userPermissions>",
       "<userPermissions><enabled>true</enabled><name>Unheard</name></userPermissions>",
       "<userPermissions><enabled>true</enabled><name>ApiEnabled</name></userPermissions>",
       "<classAccesses><apexClass>Known</apexClass><enabled>true</enabled></classAccesses>",
       "<classAccesses><apexClass>Lost</apexClass><enabled>true</enabled></classAccesses>",
       "<classAccesses><apexClass>Shipped</apexClass><enabled>true</enabled></classAccesses>",
       "<fieldPermissions><editable>true</editable><field>Account.Gone__c</field><readable>true"
       "</readable></fieldPermissions>"});
  auto edited = row("PermissionSet", "Edited", ChangeKind::UPDATE, permission_set);
  // Marking the row as edited exempts it from the cut, even though its text matches the Sales
  // document.
  edited.edited = true;
  std::vector<domain::ComparisonRow> rows{
      row("PermissionSet", "Sales", ChangeKind::UPDATE, permission_set), edited,
      row("ApexClass", "Shipped", ChangeKind::ADD)};
  const auto app = app::new_app(ports());
  const auto loader = cached_loader(cache, app->ports());
  const auto prepared = prepare_permission_documents(app->ports(), *org_session(), rows,
                                                     DeployMode::BEST_EFFORT, loader, probe);
  ASSERT_TRUE(prepared);
  const auto& sent = rows[0].snapshot.metadata;
  EXPECT_THAT(sent, Not(HasSubstr("ManageFoo")));
  EXPECT_THAT(sent, HasSubstr("Unheard")) << "the source does not know it either";
  EXPECT_THAT(sent, Not(HasSubstr("Lost")));
  EXPECT_THAT(sent, HasSubstr("Shipped")) << "it travels in the same package";
  EXPECT_THAT(sent, Not(HasSubstr("Gone__c")));
  EXPECT_EQ(rows[1].snapshot.metadata, permission_set) << "an edited document is never cut";
  EXPECT_EQ(prepared->permission_sets.notes.at(key("PermissionSet", "Sales")),
            "Kept 2 of 3 user permissions; left out (not among the user permissions the target org "
            "reports): ManageFoo. Kept 2 of 4 component references; left out (not among the "
            "components the target org lists): ApexClass Lost, CustomField Account.Gone__c.");
  // Two documents are prepared, yet each org's user permissions are listed once, source before
  // target.
  EXPECT_THAT(listed_orgs, ElementsAre("source@example.com", "target@example.com"));
  // Only ApexClass is listed through the metadata port, since the field reference is checked
  // against the object field listing.
  EXPECT_THAT(listed_types, ElementsAre("ApexClass"));
}

TEST_F(PermissionDocumentPreparation, UnlistableUserPermissionsTakeTheDocumentsOut) {
  const auto profile = document(
      "Profile",
      {"<userPermissions><enabled>true</enabled><name>ApiEnabled</name></userPermissions>"});
  struct Case {
    const char* label;
    bool target_reports_nothing;
    std::string message;
  };
  // There are two ways for the target's user permissions to be missing: the call fails, or it
  // succeeds with no permission fields. Both take the Profile out with its own message.
  for (const auto& c :
       {Case{"listing failed", false,
             "The org's user permissions could not be listed: PermissionSet is not supported."},
        Case{"no permission fields", true,
             "The org's user permissions could not be listed: the PermissionSet describe reported "
             "no user permission fields."}}) {
    // The cache is cleared so each case loads the target's permissions afresh instead of reusing
    // the previous case's listing.
    cache.clear();
    std::vector<domain::ComparisonRow> rows{row("Profile", "Admin", ChangeKind::UPDATE, profile)};
    auto base = ports();
    if (c.target_reports_nothing) {
      // The fixture's lister then returns an empty report for the target. This is the no-fields
      // case, as opposed to a failed call.
      permissions["target@example.com"] = {};
    } else {
      base.user_permission_lister = [](std::string_view org, app_ports::Probe)
          -> std::expected<merging::OrgUserPermissions, app_ports::WorkflowError> {
        if (org == "target@example.com") {
          return std::unexpected(
              error(app_ports::WorkflowErrorKind::Operation, "PermissionSet is not supported."));
        }
        return merging::OrgUserPermissions{{"PermissionsApiEnabled"}, {}};
      };
    }
    const auto app = app::new_app(base);
    const auto loader = cached_loader(cache, app->ports());
    const auto prepared = prepare_permission_documents(app->ports(), *org_session(), rows,
                                                       DeployMode::BEST_EFFORT, loader, probe);
    ASSERT_TRUE(prepared) << c.label;
    EXPECT_THAT(rows, IsEmpty()) << c.label;
    EXPECT_THAT(prepared->profiles.failures, ElementsAre(failed("Profile", "Admin", c.message)))
        << c.label;
  }
}

// Outside BEST_EFFORT the step leaves documents untouched and lists no org at all.
TEST_F(PermissionDocumentPreparation, OnlyBestEffortBetweenTwoOrgsPrepares) {
  const auto permission_set = document(
      "PermissionSet",
      {"<userPermissions><enabled>true</enabled><name>ManageFoo</name></userPermissions>"});
  for (const auto mode : {DeployMode::VALIDATE_ONLY, DeployMode::ALL_OR_NOTHING}) {
    std::vector<domain::ComparisonRow> rows{
        row("PermissionSet", "Sales", ChangeKind::UPDATE, permission_set)};
    const auto app = app::new_app(ports());
    const auto loader = cached_loader(cache, app->ports());
    ASSERT_TRUE(
        prepare_permission_documents(app->ports(), *org_session(), rows, mode, loader, probe));
    EXPECT_EQ(rows[0].snapshot.metadata, permission_set);
    // listed_orgs is never cleared, so staying empty after both passes shows that neither mode
    // asked any org.
    EXPECT_THAT(listed_orgs, IsEmpty());
  }
}

} // namespace
} // namespace quillmark::deploy_run
