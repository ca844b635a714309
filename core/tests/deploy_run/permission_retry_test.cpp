// Permission Sets and Profiles the target rejected are sent again without what it named, pass
// by pass, and their rows say what was left out.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deploy_run/permission_retry.h"
#include "retry_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::DeployMode;
using packaging::DeployOutcomeStatus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace testing;

// Wraps the given blocks, one indented line each, in a root element named root (PermissionSet or
// Profile). The retry code edits this text, and the tests check it by substring.
std::string permission_document(std::string_view root, std::vector<std::string> blocks) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + std::string(root) +
                     " xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
  for (const auto& block : blocks) {
    text += "    " + block + "\n";
  }
  return text + "</" + std::string(root) + ">\n";
}

// An enabled userPermissions block. The name is what the retry must cut when the target names it.
std::string user_permission(std::string_view name) {
  return "<userPermissions><enabled>true</enabled><name>" + std::string(name) +
         "</name></userPermissions>";
}

// An editable, readable fieldPermissions block, cut when the target reports that the named
// CustomField is missing.
std::string field_permission(std::string_view field) {
  return "<fieldPermissions><editable>true</editable><field>" + std::string(field) +
         "</field><readable>true</readable></fieldPermissions>";
}

// An enabled classAccesses block, cut when the target reports that the named ApexClass is missing.
std::string class_access(std::string_view name) {
  return "<classAccesses><apexClass>" + std::string(name) +
         "</apexClass><enabled>true</enabled></classAccesses>";
}

// Shared fixture. cache is reused by every loader built in a test, so a listing fetched once is
// not fetched again until cleared. listings counts calls to the lister. An empty target_listing
// makes the lister fail with an Operation error.
struct PermissionRetry : ::testing::Test {
  std::shared_ptr<comparison::ComparisonSession> session = org_session();
  SettableProbe probe;
  UserPermissionCache cache;
  StepNotes preparation_notes;
  int listings = 0;
  std::optional<merging::OrgUserPermissions> target_listing;

  // Fills only the user permission lister on unfilled ports. The scripted deployer's app is then
  // built around these ports.
  app_ports::AppPorts ports() {
    auto ports = app_ports::unfilled_app_ports();
    ports.user_permission_lister = [this](std::string_view, app_ports::Probe)
        -> std::expected<merging::OrgUserPermissions, app_ports::WorkflowError> {
      ++listings;
      if (!target_listing) {
        return std::unexpected(
            app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "no"));
      }
      return *target_listing;
    };
    return ports;
  }

  // Maps each outcome's (type, name) to its message. This is the set of messages the retry starts
  // from; a later row with the same key overwrites an earlier one.
  static MessagesByKey messages_of(const DeployRunResult& result) {
    MessagesByKey messages;
    for (const auto& outcome : result.outcome_rows) {
      messages[{outcome.type, outcome.name}] = outcome.message;
    }
    return messages;
  }
};

// The first answer named ManageFoo. The resent document must lack it but keep ApiEnabled. The
// row's message is the first failure text followed by a note naming what was left out.
TEST_F(PermissionRetry, AnUnknownUserPermissionIsCutAndTheRowTellsSo) {
  const auto document = permission_document(
      "PermissionSet", {user_permission("ManageFoo"), user_permission("ApiEnabled")});
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSet", "Sales", domain::ChangeKind::ADD, document)};
  auto result = evaluated_result({failed(
      "PermissionSet", "Sales", "Unknown user permission: ManageFoo.", domain::ChangeKind::ADD)});
  ScriptedDeployer deployer;
  // Pass 2 answers with the same name again: nothing new to cut, so no third deploy.
  deployer.script = answer_each([](const domain::ComparisonRow& sent) {
    return failed("PermissionSet", sent.name(), "Unknown user permission: ManageFoo.",
                  domain::ChangeKind::ADD);
  });
  const auto app = deployer.app(ports());
  const auto loader = cached_loader(cache, app->ports());
  const auto messages = messages_of(result);

  retry_permission_sets_without_rejected(
      {app->ports(), *session, rows, DeployMode::BEST_EFFORT, preparation_notes, messages, loader},
      result, probe);

  ASSERT_EQ(deployer.calls->size(), 1U);
  const auto& sent = deployer.calls->front().rows.front().snapshot.metadata;
  EXPECT_THAT(sent, Not(HasSubstr("ManageFoo")));
  EXPECT_THAT(sent, HasSubstr("ApiEnabled"));
  EXPECT_EQ(result.outcome_rows.front().message,
            "Unknown user permission: ManageFoo. Retry of this Permission Set without the "
            "reference(s) the target named: left out after the target named them: ManageFoo.");
  EXPECT_EQ(listings, 0) << "no dependent permission needed the target's listing";
}

// A shared counter fails pass 1 with a missing CustomField and lets pass 2 succeed. That takes two
// deploys, and the second document must lack both the class access and the field permission.
TEST_F(PermissionRetry, ANewReferenceInALaterPassIsCutTooAndTheNoteListsBoth) {
  const auto document = permission_document(
      "PermissionSet",
      {class_access("Gone"), field_permission("Account.Rating__c"), user_permission("ApiEnabled")});
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSet", "Sales", domain::ChangeKind::UPDATE, document)};
  auto result = evaluated_result(
      {failed("PermissionSet", "Sales", "In field: apexClass - no ApexClass named Gone found")});
  ScriptedDeployer deployer;
  auto pass = std::make_shared<int>(0);
  deployer.script = [pass](const std::vector<domain::ComparisonRow>& sent) {
    ++*pass;
    packaging::PackageDeployResult answer;
    answer.package_evaluated = true;
    answer.outcome_rows = {
        *pass == 1 ? failed("PermissionSet", sent.front().name(),
                            "In field: field - no CustomField named Account.Rating__c found")
                   : outcome("PermissionSet", sent.front().name(), DeployOutcomeStatus::SUCCEEDED)};
    return std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>(answer);
  };
  preparation_notes[key("PermissionSet", "Sales")] = "Kept 1 of 2 user permissions.";
  const auto app = deployer.app(ports());
  const auto loader = cached_loader(cache, app->ports());

  retry_permission_sets_without_rejected({app->ports(), *session, rows, DeployMode::BEST_EFFORT,
                                          preparation_notes, messages_of(result), loader},
                                         result, probe);

  ASSERT_EQ(deployer.calls->size(), 2U);
  const auto& second = (*deployer.calls)[1].rows.front().snapshot.metadata;
  EXPECT_THAT(second, Not(HasSubstr("Gone")));
  EXPECT_THAT(second, Not(HasSubstr("Rating__c")));
  // The row ends SUCCEEDED. Its message opens with the preparation note instead of the target's
  // first failure, then lists both removed references, each prefixed with its type, in the order
  // they were named.
  EXPECT_EQ(result.outcome_rows.front().status, DeployOutcomeStatus::SUCCEEDED);
  EXPECT_EQ(result.outcome_rows.front().message,
            "Kept 1 of 2 user permissions. Retry of this Permission Set without the reference(s) "
            "the target named: left out after the target named them: ApexClass Gone, CustomField "
            "Account.Rating__c.");
}

// The Standard Profile error names the permission by its label, "Manage Users". Only the target
// listing maps that label to the API name ManageUsers. The test runs once with a listing and once
// without.
TEST_F(PermissionRetry, AStandardProfileLabelIsResolvedThroughTheTargetListing) {
  const auto document = permission_document(
      "Profile", {user_permission("ManageUsers"), user_permission("ViewSetup")});
  const std::vector<domain::ComparisonRow> rows{
      row("Profile", "Admin", domain::ChangeKind::UPDATE, document)};
  const std::string message =
      "You may not modify the permission Manage Users while editing a Standard Profile";
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    if (listed) {
      target_listing = merging::OrgUserPermissions{
          {"PermissionsManageUsers", "PermissionsViewSetup"},
          {{"ManageUsers", "Manage Users"}, {"ViewSetup", "View Setup and Configuration"}}};
    } else {
      target_listing.reset();
      // The listed pass left the listing in the cache. Clearing it makes the loader call the
      // failing lister instead of reusing the old answer.
      cache.clear();
    }
    auto result = evaluated_result({failed("Profile", "Admin", message)});
    ScriptedDeployer deployer;
    const auto app = deployer.app(ports());
    const auto loader = cached_loader(cache, app->ports());
    retry_profiles_without_rejected({app->ports(), *session, rows, DeployMode::BEST_EFFORT,
                                     preparation_notes, messages_of(result), loader},
                                    result, probe);
    // With the listing, ManageUsers is cut in one resend. Without it, nothing can be matched, so
    // nothing is sent and the message stays exactly the target's.
    if (listed) {
      ASSERT_EQ(deployer.calls->size(), 1U);
      EXPECT_THAT(deployer.calls->front().rows.front().snapshot.metadata,
                  Not(HasSubstr("ManageUsers")));
      EXPECT_THAT(result.outcome_rows.front().message,
                  HasSubstr("Retry of this Profile without the reference(s) the target named: left "
                            "out after the target named them: userPermissions ManageUsers."));
    } else {
      EXPECT_THAT(*deployer.calls, IsEmpty());
      EXPECT_EQ(result.outcome_rows.front().message, message);
    }
  }
}

// The listing knows ViewAllData by API name and ModifyAllData by its label. The error joins three
// "depends on" clauses with semicolons, the second naming its permission by label.
TEST_F(PermissionRetry, DependentPermissionsAreKeptOnlyWhenTheTargetKnowsThem) {
  target_listing = merging::OrgUserPermissions{{"PermissionsViewAllData"},
                                               {{"ModifyAllData", "Modify All Data"}}};
  const auto document = permission_document("PermissionSet", {user_permission("ViewAllData"),
                                                              user_permission("ModifyAllData"),
                                                              user_permission("Mystery")});
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSet", "Ops", domain::ChangeKind::UPDATE, document)};
  auto result = evaluated_result({failed(
      "PermissionSet", "Ops",
      "Permission ViewAllData depends on permission(s): ViewSetup; Permission Modify All Data "
      "depends on permission(s): ViewAllData; Permission Mystery depends on permission(s): X")});
  ScriptedDeployer deployer;
  const auto app = deployer.app(ports());
  const auto loader = cached_loader(cache, app->ports());
  retry_permission_sets_without_rejected({app->ports(), *session, rows, DeployMode::BEST_EFFORT,
                                          preparation_notes, messages_of(result), loader},
                                         result, probe);
  // ViewAllData and ModifyAllData are cut. Mystery appears nowhere in the listing and is kept. The
  // lister is asked once for all three clauses.
  ASSERT_EQ(deployer.calls->size(), 1U);
  const auto& sent = deployer.calls->front().rows.front().snapshot.metadata;
  EXPECT_THAT(sent, Not(HasSubstr("ViewAllData")));
  EXPECT_THAT(sent, Not(HasSubstr("ModifyAllData")));
  EXPECT_THAT(sent, HasSubstr("Mystery"));
  EXPECT_EQ(listings, 1);
}

// Every case must leave the deployer unused and the rows exactly as given. The first case needs no
// retry, for two reasons: Edited is marked edited though its document has ManageFoo, and Absent's
// document has no ManageFoo block.
TEST_F(PermissionRetry, NothingIsSentWhenTheRetryCannotHelp) {
  const auto document = permission_document("PermissionSet", {user_permission("ApiEnabled")});
  // The edited document holds the named block: only its being edited keeps it from a retry.
  auto edited = row("PermissionSet", "Edited", domain::ChangeKind::UPDATE,
                    permission_document("PermissionSet", {user_permission("ManageFoo")}));
  edited.edited = true;
  const std::vector<domain::ComparisonRow> rows{
      edited, row("PermissionSet", "Absent", domain::ChangeKind::UPDATE, document),
      row("PermissionSet", "Fine", domain::ChangeKind::UPDATE, document)};
  const std::string named = "Unknown user permission: ManageFoo";
  const auto base = evaluated_result({failed("PermissionSet", "Edited", named),
                                      failed("PermissionSet", "Absent", named),
                                      succeeded("PermissionSet", "Fine")});
  struct Case {
    const char* label;
    DeployMode mode;
    std::shared_ptr<comparison::ComparisonSession> session;
    bool evaluated;
  };
  // The other cases keep rows that could be retried and change one condition each: VALIDATE_ONLY
  // mode, a git target session, or a package that was never evaluated.
  const std::vector<Case> cases{
      {"edited, or the document lacks the named block", DeployMode::BEST_EFFORT, session, true},
      {"validate only", DeployMode::VALIDATE_ONLY, session, true},
      {"git target", DeployMode::BEST_EFFORT, git_target_session(), true},
      {"not evaluated", DeployMode::BEST_EFFORT, session, false}};
  for (const auto& c : cases) {
    auto result = base;
    result.package_evaluated = c.evaluated;
    ScriptedDeployer deployer;
    const auto app = deployer.app(ports());
    const auto loader = cached_loader(cache, app->ports());
    retry_permission_sets_without_rejected(
        {app->ports(), *c.session, rows, c.mode, preparation_notes, messages_of(result), loader},
        result, probe);
    EXPECT_THAT(*deployer.calls, IsEmpty()) << c.label;
    EXPECT_EQ(result.outcome_rows, base.outcome_rows) << c.label;
  }
}

// Each answer names a permission not cut before (P1, then P2, and so on), and the document holds
// P0 to P7. So every pass finds something new, and only the pass limit ends the loop: 3 deploys
// for a PermissionSet and 5 for a Profile.
TEST_F(PermissionRetry, PassesStopAtTheirLimitWhileNewNamesKeepComing) {
  struct Case {
    const char* root;
    std::size_t limit;
  };
  for (const auto& c : {Case{"PermissionSet", 3}, Case{"Profile", 5}}) {
    std::vector<std::string> blocks;
    for (int i = 0; i < 8; ++i) {
      blocks.push_back(user_permission("P" + std::to_string(i)));
    }
    const std::vector<domain::ComparisonRow> rows{
        row(c.root, "Doc", domain::ChangeKind::UPDATE, permission_document(c.root, blocks))};
    auto result = evaluated_result({failed(c.root, "Doc", "Unknown user permission: P0")});
    ScriptedDeployer deployer;
    // The counter sits behind a shared_ptr, so copies of the script keep counting from the same
    // value across passes.
    auto next = std::make_shared<int>(1);
    const std::string root = c.root;
    deployer.script = answer_each([next, root](const domain::ComparisonRow& sent) {
      return failed(root, sent.name(), "Unknown user permission: P" + std::to_string((*next)++));
    });
    const auto app = deployer.app(ports());
    const auto loader = cached_loader(cache, app->ports());
    const auto input = PermissionRetryInput{
        app->ports(),        *session, rows, DeployMode::BEST_EFFORT, preparation_notes,
        messages_of(result), loader};
    if (root == "Profile") {
      retry_profiles_without_rejected(input, result, probe);
    } else {
      retry_permission_sets_without_rejected(input, result, probe);
    }
    EXPECT_EQ(deployer.calls->size(), c.limit) << c.root;
  }
}

// The last answer's message is 70,000 characters. The row's message keeps only its first 65,536
// characters and then adds the retry note, so the note is never lost to the cut.
TEST_F(PermissionRetry, ALongRetryMessageIsCutBeforeTheNotes) {
  const auto document = permission_document("PermissionSet", {user_permission("ManageFoo")});
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSet", "Sales", domain::ChangeKind::UPDATE, document)};
  auto result =
      evaluated_result({failed("PermissionSet", "Sales", "Unknown user permission: ManageFoo")});
  ScriptedDeployer deployer;
  deployer.script = answer_each([](const domain::ComparisonRow& sent) {
    return failed("PermissionSet", sent.name(), std::string(70'000, 'x'));
  });
  const auto app = deployer.app(ports());
  const auto loader = cached_loader(cache, app->ports());
  retry_permission_sets_without_rejected({app->ports(), *session, rows, DeployMode::BEST_EFFORT,
                                          preparation_notes, messages_of(result), loader},
                                         result, probe);
  EXPECT_EQ(result.outcome_rows.front().message,
            std::string(65'536, 'x') +
                " Retry of this Permission Set without the reference(s) the target named: left out "
                "after the target named them: ManageFoo.");
}

} // namespace
} // namespace quillmark::deploy_run
