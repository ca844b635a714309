// The permission ports: permission set names of an org, the containers offered for a transfer,
// and the synchronization port's checks and error conversions before anything is deployed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/ports/permission_ports.h"
#include "main/ports/port_error_conversions.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

using testing::scripted_cli;
using Strings = std::vector<std::string>;

// Tests the permission ports over a scripted CLI. It covers the permission set lister and the
// container matcher, which reads both orgs' containers and the target's licences to offer transfer
// choices. It also covers the synchronizer's refusals before any deploy and the conversion of
// permission errors to WorkflowError. The helpers build the exact argument lists and JSON the
// scripted runner matches, so a change in query text or argument order breaks these matches.
// NoDeployer fails any test that reaches a deploy, which shows each synchronizer case stops
// earlier.
const testing::NotCancelled kPermissionPortsNotCancelled;

// Adds a test failure if a batch is ever deployed, then returns a Failed outcome so the caller can
// still finish.
class NoDeployer final : public permission_sync::PermissionBatchDeployer {
 public:
  permission_sync::PermissionBatchOutcome
  deploy_permission_batch(const std::vector<permission_sync::PermissionMetadataComponent>&,
                          std::string_view, const concurrency::CancellationProbe&) const override {
    ADD_FAILURE() << "nothing may be deployed";
    return {permission_sync::PermissionBatchOutcome::Failed{"unexpected"}};
  }
};

// Ignores the workspace location and gives each call a new NoDeployer.
PermissionDeployerFactory no_deployer() {
  return [](const retrieval::WorkspaceLocation&) { return std::make_shared<NoDeployer>(); };
}

domain::AuthorizedOrg permission_ports_org(std::string alias) {
  domain::AuthorizedOrg out;
  out.alias = std::move(alias);
  out.username = out.alias + "@example.com";
  return out;
}

// A single tab subject makes the selection non-empty, so the synchronizer has something to
// transfer.
domain::FlsSelection one_tab() {
  domain::FlsSelection selection;
  selection.other_subjects.insert(domain::TabSubject{"standard-Account"});
  return selection;
}

// A namespaced set is listed as prefix and name joined by "__", so "acme" and "Ops" give
// "acme__Ops". A blank alias is refused as an Operation error without running the CLI.
TEST(PermissionSetLister, ListsNamesAndRefusesABlankOrgWithoutRunningTheCli) {
  auto cli = scripted_cli({{{"data", "query"},
                            testing::success(R"({"records":[{"Id":"0PS000000000001",)"
                                             R"("Name":"Ops","NamespacePrefix":"acme",)"
                                             R"("IsOwnedByProfile":false}],)"
                                             R"("totalSize":1,"done":true})")}});
  auto lister = make_permission_set_lister(cli.gateway);

  EXPECT_EQ(lister("tgt", kPermissionPortsNotCancelled).value(), Strings{"acme__Ops"});
  const auto blank = lister("  ", kPermissionPortsNotCancelled);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, app_ports::WorkflowErrorKind::Operation);
  EXPECT_EQ(blank.error().messages,
            Strings{"The target org username is empty, so its Permission Sets cannot be listed."});
  // The single recorded command is the "tgt" listing; the blank alias ran none.
  EXPECT_EQ(cli.runner->commands().size(), 1U);
}

// The container query as the CLI receives it; each side's answer is told apart by its org.
const std::string kContainerQuery =
    "SELECT Id, Name, NamespacePrefix, IsOwnedByProfile, ProfileId, Label, Profile.Name, TYPEOF "
    "License WHEN PermissionSetLicense THEN DeveloperName WHEN UserLicense THEN Name END FROM "
    "PermissionSet WHERE Type != 'Group'";

using MatcherJson = nlohmann::ordered_json;

// The answer matches only this exact argument list; totalSize is taken from the number of records
// given.
testing::ScriptedRunner::Answer container_query(std::string org, const MatcherJson& records) {
  const MatcherJson result{{"records", records}, {"totalSize", records.size()}, {"done", true}};
  return {{"data", "query", "--query", kContainerQuery, "--target-org", std::move(org)},
          testing::success(result.dump())};
}

// The metadata inventory must carry an empty warnings list beside its result.
testing::ScriptedRunner::Answer inventory(std::string type, std::string org,
                                          const MatcherJson& entries) {
  // Given as raw process output with exit code 0 and no timeout, rather than through
  // testing::success.
  const MatcherJson envelope{
      {"status", 0}, {"result", entries}, {"warnings", MatcherJson::array()}};
  return {{"org", "list", "metadata", "--metadata-type", std::move(type), "--target-org",
           std::move(org)},
          process::ProcessOutput{envelope.dump(), "", 0, false}};
}

testing::ScriptedRunner::Answer license_query(std::string soql, std::string org,
                                              const MatcherJson& records) {
  const MatcherJson result{{"records", records}, {"totalSize", records.size()}, {"done", true}};
  return {{"data", "query", "--query", std::move(soql), "--target-org", std::move(org)},
          testing::success(result.dump())};
}

// Namespace and profile id are null, and the label is the name plus " Label". The license is
// passed through as given: null for none, or an object naming a permission set licence by
// DeveloperName.
MatcherJson permission_set_record(std::string id, std::string name, MatcherJson license) {
  return {{"Id", std::move(id)},          {"Name", name},         {"NamespacePrefix", nullptr},
          {"IsOwnedByProfile", false},    {"ProfileId", nullptr}, {"Label", name + " Label"},
          {"License", std::move(license)}};
}

// The record's own Name is a fixed "X00e" and it carries no Label; the expected choice is named
// and labelled "Support", so profile-owned sets are named from Profile.Name.
MatcherJson profile_record(std::string id, std::string profile_id, std::string name) {
  return {{"Id", std::move(id)},
          {"Name", "X00e"},
          {"NamespacePrefix", nullptr},
          {"IsOwnedByProfile", true},
          {"ProfileId", profile_id},
          {"Profile", {{"Name", name}}},
          {"License", {{"Name", "Salesforce"}}}};
}

MatcherJson listed(std::string type, std::string name, std::string id) {
  return {{"type", std::move(type)}, {"fullName", std::move(name)}, {"id", std::move(id)}};
}

// Source: Ops (also in the target), Billing (new, bound to a licence the target lacks) and the
// Support profile (the target has none of that name). Target: Ops and its Admin profile.
std::vector<testing::ScriptedRunner::Answer> two_org_answers() {
  // Source answers come first, then target answers, then the two licence queries, each matched
  // against the org named in its arguments.
  return {
      container_query(
          "src",
          MatcherJson::array({permission_set_record("0PS000000000001", "Ops", nullptr),
                              permission_set_record("0PS000000000002", "Billing",
                                                    {{"DeveloperName", "BillingPsl"}}),
                              profile_record("0PS000000000003", "00e000000000003", "Support")})),
      inventory("PermissionSet", "src",
                MatcherJson::array({listed("PermissionSet", "Ops", "0PS000000000001"),
                                    listed("PermissionSet", "Billing", "0PS000000000002")})),
      inventory("Profile", "src",
                MatcherJson::array({listed("Profile", "Support", "00e000000000003")})),
      container_query("tgt", MatcherJson::array(
                                 {permission_set_record("0PS000000000011", "Ops", nullptr),
                                  profile_record("0PS000000000012", "00e000000000012", "Admin")})),
      inventory("PermissionSet", "tgt",
                MatcherJson::array({listed("PermissionSet", "Ops", "0PS000000000011")})),
      inventory("Profile", "tgt",
                MatcherJson::array({listed("Profile", "Admin", "00e000000000012")})),
      license_query("SELECT DeveloperName FROM PermissionSetLicense", "tgt",
                    MatcherJson::array({{{"DeveloperName", "OtherPsl"}}})),
      license_query("SELECT Name FROM UserLicense", "tgt",
                    MatcherJson::array({{{"Name", "Salesforce"}}})),
  };
}

// The choices come out as Billing, Ops, Support, unlike the source's order of Ops, Billing,
// Support. Billing is NEW with a licence message, because the target only has OtherPsl and
// Salesforce. Ops is EXISTING with no message, and the Support profile is NEW with
// kProfilesNotCreated. Only Ops has its last field true.
TEST(PermissionContainerMatcher, PlansTheTransferFromBothListingsAndTheTargetLicences) {
  auto cli = scripted_cli(two_org_answers());
  auto matcher = make_permission_container_matcher(cli.reporter, cli.gateway);

  const auto choices = matcher(permission_ports_org("src"), permission_ports_org("tgt"),
                               kPermissionPortsNotCancelled);

  ASSERT_TRUE(choices) << app_ports::workflow_error_text(choices.error());
  using permission_sync::ContainerPresence;
  using permission_sync::PermissionContainerChoice;
  using Kind = domain::PermissionContainerKind;
  EXPECT_EQ(*choices,
            (std::vector<PermissionContainerChoice>{
                {"Billing", "Billing Label", "The target org does not have the license BillingPsl.",
                 Kind::PermissionSet, ContainerPresence::NEW, false},
                {"Ops", "Ops Label", std::nullopt, Kind::PermissionSet, ContainerPresence::EXISTING,
                 true},
                {"Support", "Support", std::string{permission_sync::kProfilesNotCreated},
                 Kind::Profile, ContainerPresence::NEW, false},
            }));
  EXPECT_EQ(cli.sink->reports(), Strings{"matchingFlsContainers"});
  // The licences are the target's: no licence query ran against the source.
  std::size_t licence_queries = 0;
  // In the recorded layout, index 4 is the SOQL and index 6 the org. The container query also
  // mentions License (in its TYPEOF clause), so it is excluded by comparing it with
  // kContainerQuery.
  for (const Strings& command : cli.runner->commands()) {
    // sf data query --query <soql> --target-org <org> --json
    if (command.size() > 6 && command[4].find("License") != std::string::npos &&
        command[4] != kContainerQuery) {
      ++licence_queries;
      EXPECT_EQ(command[6], "tgt");
    }
  }
  // Two licence queries ran, one for PermissionSetLicense and one for UserLicense, both against
  // "tgt".
  EXPECT_EQ(licence_queries, 2U);
}

// Every case fails, yet the "matchingFlsContainers" report is always sent first, even for refusals
// made before the CLI and for cancellation.
TEST(PermissionContainerMatcher, RefusesOrConvertsFailuresAfterTheProgressReport) {
  domain::GitEndpoint repository;
  repository.path = "/repo";
  const testing::AlwaysCancelled cancelled;
  struct Case {
    const char* name;
    domain::Endpoint source;
    domain::Endpoint target;
    std::vector<testing::ScriptedRunner::Answer> answers;
    const concurrency::CancellationProbe* probe;
    app_ports::WorkflowErrorKind kind;
    Strings messages;
    std::size_t commands;
  };
  // Only the source's container query is replaced, now with two records sharing one Id; the other
  // answers stay as in two_org_answers.
  std::vector<testing::ScriptedRunner::Answer> duplicate_ids = two_org_answers();
  duplicate_ids.front() = container_query(
      "src", MatcherJson::array({permission_set_record("0PS000000000001", "Ops", nullptr),
                                 permission_set_record("0PS000000000001", "Ops2", nullptr)}));
  // The expected counts are 0 for refusals and cancellation, and 2 for the failed query and its
  // retry. The duplicate case expects 6: the container query and two inventories for each org,
  // with the licence queries never reached.
  const std::vector<Case> cases{
      {"repository target", permission_ports_org("src"), repository, two_org_answers(),
       &kPermissionPortsNotCancelled, app_ports::WorkflowErrorKind::Validation,
       Strings{std::string{kRepositoryPermissionsUnavailable}}, 0},
      {"repository source", repository, permission_ports_org("tgt"), two_org_answers(),
       &kPermissionPortsNotCancelled, app_ports::WorkflowErrorKind::Validation,
       Strings{std::string{kRepositoryPermissionsUnavailable}}, 0},
      {"blank target alias", permission_ports_org("src"), permission_ports_org(" "),
       two_org_answers(), &kPermissionPortsNotCancelled, app_ports::WorkflowErrorKind::Validation,
       Strings{std::string{kOrgEndpointRequired}}, 0},
      // The container query and its one retry.
      {"catalogue failure",
       permission_ports_org("src"),
       permission_ports_org("tgt"),
       {{{"data", "query"}, testing::failure("INVALID_TYPE", "No PermissionSet")}},
       &kPermissionPortsNotCancelled,
       app_ports::WorkflowErrorKind::Operation,
       Strings{"Salesforce permission-container query failed. INVALID_TYPE"},
       2},
      // Both listings and their inventories ran; the plan refused the source list.
      {"invalid source list", permission_ports_org("src"), permission_ports_org("tgt"),
       duplicate_ids, &kPermissionPortsNotCancelled, app_ports::WorkflowErrorKind::Operation,
       Strings{"Duplicate FLS container Id returned by Salesforce"}, 6},
      {"cancelled", permission_ports_org("src"), permission_ports_org("tgt"), two_org_answers(),
       &cancelled, app_ports::WorkflowErrorKind::Cancelled,
       Strings{"Salesforce field workflow was cancelled"}, 0},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    auto cli = scripted_cli(item.answers);
    auto matcher = make_permission_container_matcher(cli.reporter, cli.gateway);

    const auto choices = matcher(item.source, item.target, *item.probe);

    ASSERT_FALSE(choices);
    EXPECT_EQ(choices.error().kind, item.kind);
    EXPECT_EQ(choices.error().messages, item.messages);
    EXPECT_EQ(cli.sink->reports(), Strings{"matchingFlsContainers"});
    EXPECT_EQ(cli.runner->commands().size(), item.commands);
  }
}

// A repository target is refused as a Validation error with kOrgEndpointRequired, after the
// "synchronizingFls" report and before any command.
TEST(PermissionSynchronizer, ARepositoryTargetIsRefusedAfterTheProgressReport) {
  auto cli = scripted_cli({});
  // HOME serves as the workspace root; NoDeployer makes any deploy fail the test.
  auto synchronizer =
      make_permission_synchronizer(std::getenv("HOME"), cli.reporter, cli.gateway, no_deployer());
  const domain::Endpoint target = domain::GitEndpoint{};

  const auto rows = synchronizer(permission_ports_org("src"), target, one_tab(),
                                 domain::FlsMode::ALL, std::nullopt, kPermissionPortsNotCancelled);

  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, app_ports::WorkflowErrorKind::Validation);
  EXPECT_EQ(rows.error().messages, Strings{std::string{kOrgEndpointRequired}});
  EXPECT_EQ(cli.sink->reports(), Strings{"synchronizingFls"});
  EXPECT_TRUE(cli.runner->commands().empty());
}

// A failing container query is tried twice and then surfaces as an Operation error carrying the
// query-failure sentence.
TEST(PermissionSynchronizer, ACatalogueFailureReachesTheEngineWithItsSentence) {
  auto cli =
      scripted_cli({{{"data", "query"}, testing::failure("INVALID_TYPE", "No PermissionSet")}});
  auto synchronizer =
      make_permission_synchronizer(std::getenv("HOME"), cli.reporter, cli.gateway, no_deployer());

  const auto rows =
      synchronizer(permission_ports_org("src"), permission_ports_org("tgt"), one_tab(),
                   domain::FlsMode::ADDITIVE, std::nullopt, kPermissionPortsNotCancelled);

  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, app_ports::WorkflowErrorKind::Operation);
  EXPECT_EQ(rows.error().messages,
            Strings{"Salesforce permission-container query failed. INVALID_TYPE"});
  // One run and its single retry.
  EXPECT_EQ(cli.runner->commands().size(), 2U);
}

// A catalogue cancellation becomes the Cancelled kind. A sync error with a cleanup failure keeps
// the cause's kind and message, and adds the cleanup's display text as a second message.
TEST(PermissionErrorConversion, CancellationsBecomeTheEnginesAndCleanupFailuresFollowTheCause) {
  const domain::PermissionCatalogError cancelled{domain::PermissionCatalogError::Kind::Cancelled,
                                                 {}};
  EXPECT_EQ(permission_error_to_workflow_error({cancelled, std::nullopt}).kind,
            app_ports::WorkflowErrorKind::Cancelled);

  const retrieval::WorkspaceError cleanup{
      retrieval::WorkspaceError::Io{"Could not remove the workspace", {5}}};
  const app_ports::WorkflowError converted = permission_error_to_workflow_error(
      {permission_sync::FlsSyncError::Message{"Duplicate FLS container Id returned by Salesforce"},
       cleanup});
  EXPECT_EQ(converted.kind, app_ports::WorkflowErrorKind::Operation);
  ASSERT_EQ(converted.messages.size(), 2U);
  EXPECT_EQ(converted.messages[0], "Duplicate FLS container Id returned by Salesforce");
  EXPECT_EQ(converted.messages[1], retrieval::display_workspace_error(cleanup));
}

} // namespace
} // namespace quillmark::server::ports
