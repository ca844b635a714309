// The screens between the review and a deployment: the containers offered for the permission
// transfer, blocked when the deployment carries them itself, and the Apex tests offered, the
// deployment's own test classes merged with the target's.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/comparison_session.h"
#include "session_test_support.h"

namespace quillmark::app {
namespace {

using domain::ComparisonRow;
using domain::PermissionContainerKind;
using metadata::ContainerPresence;
using metadata_types::MetadataType;
using testing::generic_type;
using testing::key;
using testing::row;
using testing::SettableProbe;

const domain::AuthorizedOrg kChoicesSourceOrg{.alias = "src", .username = "source@example.com"};
const domain::AuthorizedOrg kChoicesTargetOrg{.alias = "tgt", .username = "target@example.com"};

std::unique_ptr<ComparisonSession> choices_session(std::vector<ComparisonRow> rows) {
  ComparisonContents contents;
  contents.source_side = kChoicesSourceOrg;
  contents.target_side = kChoicesTargetOrg;
  contents.source_username = kChoicesSourceOrg.username;
  contents.target_username = kChoicesTargetOrg.username;
  contents.rows = std::move(rows);
  contents.api_version = "65.0";
  return std::make_unique<ComparisonSession>(
      std::move(contents),
      WorkspaceRelease{nullptr, [] { return std::optional<WorkflowError>{}; }});
}

ComparisonRow choice_apex_class(std::string name, std::string body) {
  ComparisonRow built = row(MetadataType::ApexClass, name);
  built.snapshot.body = domain::SourceBody{"classes/" + name + ".cls", std::move(body)};
  return built;
}

FlsContainerOption offered_option(PermissionContainerKind kind, std::string name,
                                  std::optional<std::string> block_reason = std::nullopt) {
  const bool selectable = !block_reason.has_value();
  return FlsContainerOption{.api_name = name,
                            .label = name + " Label",
                            .block_reason = std::move(block_reason),
                            .kind = kind,
                            .presence = ContainerPresence::EXISTING,
                            .selectable = selectable};
}

// The permission sets and profiles of both orgs as the matcher port offers them.
const std::vector<FlsContainerOption> kOfferedContainers = {
    offered_option(PermissionContainerKind::PermissionSet, "Admin"),
    offered_option(PermissionContainerKind::Profile, "Admin"),
    offered_option(PermissionContainerKind::Profile, "Support",
                   std::string(metadata::kProfilesNotCreated)),
    offered_option(PermissionContainerKind::PermissionSet, "Sales"),
};

// An App whose two deploy-choice ports answer from the test and record their calls.
struct ChoicesApp {
  std::vector<FlsContainerOption> offered = kOfferedContainers;
  std::expected<ListedComponents, WorkflowError> listed = ListedComponents{};
  // Set by the lister when it runs, as a workflow/cancel arriving during the listing would.
  SettableProbe* cancel_during_listing = nullptr;
  int matcher_calls = 0;
  int lister_calls = 0;
  std::vector<domain::Endpoint> matcher_sides;
  std::string lister_org;
  std::optional<MetadataType> lister_type;

  std::shared_ptr<App> make() {
    AppPorts ports = unfilled_app_ports();
    ports.permission_container_matcher =
        [this](const domain::Endpoint& source, const domain::Endpoint& target,
               Probe) -> std::expected<std::vector<FlsContainerOption>, WorkflowError> {
      ++matcher_calls;
      matcher_sides = {source, target};
      return offered;
    };
    ports.type_metadata_lister = [this](std::string_view org, MetadataType type,
                                        Probe) -> std::expected<ListedComponents, WorkflowError> {
      ++lister_calls;
      lister_org = std::string(org);
      lister_type = type;
      if (cancel_during_listing != nullptr) {
        cancel_during_listing->cancelled = true;
      }
      return listed;
    };
    return new_app(std::move(ports));
  }
};

ListedComponents listed_org_classes(std::vector<std::string> names) {
  ListedComponents listed;
  for (std::string& name : names) {
    listed.push_back({.api_name = name, .label = name});
  }
  return listed;
}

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

  ASSERT_TRUE(options) << workflow_error_text(options.error());
  EXPECT_EQ(*options, kOfferedContainers);
  ASSERT_EQ(fixture.matcher_sides.size(), 2U);
  EXPECT_EQ(fixture.matcher_sides[0], domain::Endpoint{kChoicesSourceOrg});
  EXPECT_EQ(fixture.matcher_sides[1], domain::Endpoint{kChoicesTargetOrg});
}

TEST(MatchFlsContainers, AContainerDeployedByItsOwnRowIsBlockedForThatKindOnly) {
  const MetadataType profile = generic_type("Profile");
  const auto session = choices_session({row(profile, "Admin"), row(profile, "Support")});
  ChoicesApp fixture;
  SettableProbe probe;

  const auto options = fixture.make()->match_fls_containers(
      *session, {key(profile, "Admin"), key(profile, "Support")}, probe);

  ASSERT_TRUE(options) << workflow_error_text(options.error());
  const std::string own_row(kContainerDeployedByOwnRowText);
  EXPECT_EQ(own_row, "This container is deployed as metadata by its own comparison row.");
  EXPECT_EQ(*options, (std::vector<FlsContainerOption>{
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
  fixture.listed = listed_org_classes({"invoicetest", "AccountTest", "Util"});
  SettableProbe probe;

  const auto tests = fixture.make()->list_apex_tests(
      *session,
      {key(MetadataType::ApexClass, "InvoiceTest"), key(MetadataType::ApexClass, "InvoiceService")},
      probe);

  ASSERT_TRUE(tests) << workflow_error_text(tests.error());
  EXPECT_EQ(*tests, (std::vector<TestCandidate>{
                        {"AccountTest", TestCandidateOrigin::TARGET, false},
                        {"InvoiceTest", TestCandidateOrigin::SESSION, true},
                    }));
  EXPECT_EQ(fixture.lister_org, "target@example.com");
  EXPECT_EQ(fixture.lister_type, MetadataType::ApexClass);
}

TEST(ListApexTests, AListingFailureOrACancellationDuringItEndsTheOperation) {
  const auto session =
      choices_session({choice_apex_class("InvoiceTest", "@isTest class InvoiceTest {}")});
  const std::set<metadata_types::ComponentKey> selection = {
      key(MetadataType::ApexClass, "InvoiceTest")};
  const WorkflowError listing_failed =
      new_workflow_error(WorkflowErrorKind::Operation, "Could not list Apex classes.");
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
    EXPECT_EQ(tests.error(), cancelled_error());
    EXPECT_EQ(fixture.lister_calls, 1);
  }
}

TEST(DeployChoices, ACancelledOperationCallsNoPort) {
  const MetadataType profile = generic_type("Profile");
  const auto session = choices_session({row(profile, "Admin")});
  ChoicesApp fixture;
  const auto app = fixture.make();
  SettableProbe probe;
  probe.cancelled = true;

  const auto options = app->match_fls_containers(*session, {key(profile, "Admin")}, probe);
  const auto tests = app->list_apex_tests(*session, {}, probe);

  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), cancelled_error());
  ASSERT_FALSE(tests);
  EXPECT_EQ(tests.error(), cancelled_error());
  EXPECT_EQ(fixture.matcher_calls, 0);
  EXPECT_EQ(fixture.lister_calls, 0);
}

} // namespace
} // namespace quillmark::app
