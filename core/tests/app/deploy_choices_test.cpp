// The screens between the review and a deployment: the containers offered for the permission
// transfer, blocked when the deployment carries them itself, and the Apex tests offered, the
// deployment's own test classes merged with the target's.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "app/app.h"
#include "comparison/comparison_session.h"

namespace quillmark::app {
namespace {

using comparison::testing::generic_type;
using comparison::testing::key;
using comparison::testing::row;
using comparison::testing::SettableProbe;
using domain::ComparisonRow;
using domain::PermissionContainerKind;
using metadata_types::MetadataType;
using permission_sync::ContainerPresence;

// Exercises the App's two deploy-choice operations, permission container matching and Apex test
// listing, against sessions built straight from contents. ChoicesApp fills only the matcher and
// lister ports, with lambdas that answer from its fields and count their calls. So a test sets the
// answers, calls the App with a session, a selection of component keys and a probe, then checks
// the result and what the ports received. A probe cancelled before or during an operation makes it
// return the cancelled error.
const domain::AuthorizedOrg kChoicesSourceOrg{.alias = "src", .username = "source@example.com"};
const domain::AuthorizedOrg kChoicesTargetOrg{.alias = "tgt", .username = "target@example.com"};

// Builds a session directly from contents, without assembly, with the two orgs as sides, their
// usernames, API 65.0 and a release that frees nothing.
std::unique_ptr<comparison::ComparisonSession> choices_session(std::vector<ComparisonRow> rows) {
  comparison::ComparisonContents contents;
  contents.source_side = kChoicesSourceOrg;
  contents.target_side = kChoicesTargetOrg;
  contents.source_username = kChoicesSourceOrg.username;
  contents.target_username = kChoicesTargetOrg.username;
  contents.rows = std::move(rows);
  contents.api_version = "65.0";
  return std::make_unique<comparison::ComparisonSession>(
      std::move(contents), comparison::WorkspaceRelease{
                               nullptr, [] { return std::optional<app_ports::WorkflowError>{}; }});
}

// An Apex class row whose snapshot carries a source body at classes/<name>.cls, giving the session
// class text to inspect.
ComparisonRow choice_apex_class(std::string name, std::string body) {
  ComparisonRow built = row(MetadataType::ApexClass, name);
  built.snapshot.body = domain::SourceBody{"classes/" + name + ".cls", std::move(body)};
  return built;
}

app_ports::FlsContainerOption
offered_option(PermissionContainerKind kind, std::string name,
               std::optional<std::string> block_reason = std::nullopt) {
  // An option is selectable exactly when it has no block reason; its label is always the name plus
  // " Label" and its presence is EXISTING.
  const bool selectable = !block_reason.has_value();
  return app_ports::FlsContainerOption{.api_name = name,
                                       .label = name + " Label",
                                       .block_reason = std::move(block_reason),
                                       .kind = kind,
                                       .presence = ContainerPresence::EXISTING,
                                       .selectable = selectable};
}

// The permission sets and profiles of both orgs as the matcher port offers them.
const std::vector<app_ports::FlsContainerOption> kOfferedContainers = {
    offered_option(PermissionContainerKind::PermissionSet, "Admin"),
    offered_option(PermissionContainerKind::Profile, "Admin"),
    offered_option(PermissionContainerKind::Profile, "Support",
                   std::string(permission_sync::kProfilesNotCreated)),
    offered_option(PermissionContainerKind::PermissionSet, "Sales"),
};

// An App whose two deploy-choice ports answer from the test and record their calls.
struct ChoicesApp {
  // What the matcher returns; by default, the four offered containers.
  std::vector<app_ports::FlsContainerOption> offered = kOfferedContainers;
  // What the lister returns; an error here makes the listing fail.
  std::expected<app_ports::ListedComponents, app_ports::WorkflowError> listed =
      app_ports::ListedComponents{};
  // Set by the lister when it runs, as a workflow/cancel arriving during the listing would.
  SettableProbe* cancel_during_listing = nullptr;
  // Counters show whether a port was called at all, and how often.
  int matcher_calls = 0;
  int lister_calls = 0;
  std::vector<domain::Endpoint> matcher_sides;
  std::string lister_org;
  std::optional<MetadataType> lister_type;

  std::shared_ptr<App> make() {
    app_ports::AppPorts ports = app_ports::unfilled_app_ports();
    // The port lambdas capture this, so the fixture must outlive the App it makes.
    ports.permission_container_matcher = [this](const domain::Endpoint& source,
                                                const domain::Endpoint& target, app_ports::Probe)
        -> std::expected<std::vector<app_ports::FlsContainerOption>, app_ports::WorkflowError> {
      ++matcher_calls;
      matcher_sides = {source, target};
      return offered;
    };
    ports.type_metadata_lister = [this](std::string_view org, MetadataType type, app_ports::Probe)
        -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
      ++lister_calls;
      lister_org = std::string(org);
      lister_type = type;
      // Cancelling after the lister has run shows whether list_apex_tests checks the probe once
      // the listing returns.
      if (cancel_during_listing != nullptr) {
        cancel_during_listing->cancelled = true;
      }
      return listed;
    };
    return new_app(std::move(ports));
  }
};

// Target classes as the lister reports them, each labelled with its own name.
app_ports::ListedComponents listed_org_classes(std::vector<std::string> names) {
  app_ports::ListedComponents listed;
  for (std::string& name : names) {
    listed.push_back({.api_name = name, .label = name});
  }
  return listed;
}

// A PERMISSIONS_ONLY row does not count as deploying its container as metadata, so no option is
// blocked and the port's list comes back in its own order.
TEST(MatchFlsContainers, WithoutASelectedContainerRowTheOptionsComeBackUntouched) {
  const MetadataType profile = generic_type("Profile");
  ComparisonRow permissions_only = row(profile, "Support");
  permissions_only.scope = domain::DeployScope::PERMISSIONS_ONLY;
  // Admin is compared but not selected; Support is selected but carries no metadata.
  const auto session = choices_session(
      {row(profile, "Admin"), permissions_only, row(MetadataType::ApexClass, "Invoice")});
  ChoicesApp fixture;
  SettableProbe probe;

  const auto options = fixture.make()->match_fls_containers(
      *session, {key(profile, "Support"), key(MetadataType::ApexClass, "Invoice")}, probe);

  ASSERT_TRUE(options) << app_ports::workflow_error_text(options.error());
  EXPECT_EQ(*options, kOfferedContainers);
  // The matcher receives the source side first and the target side second.
  ASSERT_EQ(fixture.matcher_sides.size(), 2U);
  EXPECT_EQ(fixture.matcher_sides[0], domain::Endpoint{kChoicesSourceOrg});
  EXPECT_EQ(fixture.matcher_sides[1], domain::Endpoint{kChoicesTargetOrg});
}

TEST(MatchFlsContainers, AContainerDeployedByItsOwnRowIsBlockedForThatKindOnly) {
  const MetadataType profile = generic_type("Profile");
  // Both selected profiles deploy as metadata, so the Profile options named Admin and Support
  // become unselectable with the own-row reason. The PermissionSet named Admin stays selectable,
  // because blocking matches kind as well as name.
  const auto session = choices_session({row(profile, "Admin"), row(profile, "Support")});
  ChoicesApp fixture;
  SettableProbe probe;

  const auto options = fixture.make()->match_fls_containers(
      *session, {key(profile, "Admin"), key(profile, "Support")}, probe);

  ASSERT_TRUE(options) << app_ports::workflow_error_text(options.error());
  const std::string own_row(app_ports::kContainerDeployedByOwnRowText);
  // Pins the exact text shown for a container blocked by its own row.
  EXPECT_EQ(own_row, "This container is deployed as metadata by its own comparison row.");
  EXPECT_EQ(*options, (std::vector<app_ports::FlsContainerOption>{
                          offered_option(PermissionContainerKind::PermissionSet, "Admin"),
                          offered_option(PermissionContainerKind::Profile, "Admin", own_row),
                          // The port's own reason gives way to the row's.
                          offered_option(PermissionContainerKind::Profile, "Support", own_row),
                          offered_option(PermissionContainerKind::PermissionSet, "Sales"),
                      }));
}

TEST(ListApexTests, MergesTheSelectionsTestClassesWithTheTargetsWithoutRepeats) {
  const auto session = choices_session({
      choice_apex_class("InvoiceTest", "@isTest\nprivate class InvoiceTest {}"),
      // Neither is offered from the session: one is not selected, the other is no test.
      choice_apex_class("LedgerTest", "@IsTest class LedgerTest {}"),
      choice_apex_class("InvoiceService", "public class InvoiceService {}"),
  });
  ChoicesApp fixture;
  // invoicetest repeats the session's test in a different case, AccountTest is new to the session,
  // and Util is not offered.
  fixture.listed = listed_org_classes({"invoicetest", "AccountTest", "Util"});
  SettableProbe probe;

  const auto tests = fixture.make()->list_apex_tests(
      *session,
      {key(MetadataType::ApexClass, "InvoiceTest"), key(MetadataType::ApexClass, "InvoiceService")},
      probe);

  ASSERT_TRUE(tests) << app_ports::workflow_error_text(tests.error());
  // One InvoiceTest remains, with the session's spelling and the SESSION origin, and AccountTest
  // is added from the target ahead of it. The third field is true only for the session candidate.
  EXPECT_EQ(*tests, (std::vector<app_ports::TestCandidate>{
                        {"AccountTest", app_ports::TestCandidateOrigin::TARGET, false},
                        {"InvoiceTest", app_ports::TestCandidateOrigin::SESSION, true},
                    }));
  // The lister is asked for Apex classes by the target's username, not its alias.
  EXPECT_EQ(fixture.lister_org, "target@example.com");
  EXPECT_EQ(fixture.lister_type, MetadataType::ApexClass);
}

TEST(ListApexTests, AListingFailureOrACancellationDuringItEndsTheOperation) {
  const auto session =
      choices_session({choice_apex_class("InvoiceTest", "@isTest class InvoiceTest {}")});
  const std::set<metadata_types::ComponentKey> selection = {
      key(MetadataType::ApexClass, "InvoiceTest")};
  // A listing failure is returned unchanged. A cancellation during an otherwise successful listing
  // still ends with the cancelled error, after exactly one lister call.
  const app_ports::WorkflowError listing_failed = app_ports::new_workflow_error(
      app_ports::WorkflowErrorKind::Operation, "Could not list Apex classes.");
  {
    ChoicesApp fixture;
    fixture.listed = std::unexpected(listing_failed);
    SettableProbe probe;
    const auto tests = fixture.make()->list_apex_tests(*session, selection, probe);
    ASSERT_FALSE(tests);
    EXPECT_EQ(tests.error(), listing_failed);
  }
  {
    ChoicesApp fixture;
    fixture.listed = listed_org_classes({"AccountTest"});
    SettableProbe probe;
    fixture.cancel_during_listing = &probe;
    const auto tests = fixture.make()->list_apex_tests(*session, selection, probe);
    ASSERT_FALSE(tests);
    EXPECT_EQ(tests.error(), app_ports::cancelled_error());
    EXPECT_EQ(fixture.lister_calls, 1);
  }
}

TEST(DeployChoices, ACancelledOperationCallsNoPort) {
  const MetadataType profile = generic_type("Profile");
  const auto session = choices_session({row(profile, "Admin")});
  ChoicesApp fixture;
  const auto app = fixture.make();
  SettableProbe probe;
  // With the probe cancelled before either call, both operations return the cancelled error
  // without calling a port, and list_apex_tests does so even with an empty selection.
  probe.cancelled = true;

  const auto options = app->match_fls_containers(*session, {key(profile, "Admin")}, probe);
  const auto tests = app->list_apex_tests(*session, {}, probe);

  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), app_ports::cancelled_error());
  ASSERT_FALSE(tests);
  EXPECT_EQ(tests.error(), app_ports::cancelled_error());
  EXPECT_EQ(fixture.matcher_calls, 0);
  EXPECT_EQ(fixture.lister_calls, 0);
}

} // namespace
} // namespace quillmark::app
