// The permission ports: permission set names of an org, and the synchronization port's checks
// and error conversions before anything is deployed.
#include <gtest/gtest.h>

#include "main/ports/permission_ports.h"
#include "main/ports/port_error_conversions.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

using testing::scripted_cli;
using Strings = std::vector<std::string>;

const testing::NotCancelled kPermissionPortsNotCancelled;

class NoDeployer final : public deployment::PermissionBatchDeployer {
 public:
  deployment::PermissionBatchOutcome
  deploy_permission_batch(const std::vector<deployment::PermissionMetadataComponent>&,
                          std::string_view, const concurrency::CancellationProbe&) const override {
    ADD_FAILURE() << "nothing may be deployed";
    return {deployment::PermissionBatchOutcome::Failed{"unexpected"}};
  }
};

PermissionDeployerFactory no_deployer() {
  return [](const metadata::WorkspaceLocation&) { return std::make_shared<NoDeployer>(); };
}

domain::AuthorizedOrg permission_ports_org(std::string alias) {
  domain::AuthorizedOrg out;
  out.alias = std::move(alias);
  out.username = out.alias + "@example.com";
  return out;
}

domain::FlsSelection one_tab() {
  domain::FlsSelection selection;
  selection.other_subjects.insert(domain::TabSubject{"standard-Account"});
  return selection;
}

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
  EXPECT_EQ(blank.error().kind, app::WorkflowErrorKind::Operation);
  EXPECT_EQ(blank.error().messages,
            Strings{"The target org username is empty, so its Permission Sets cannot be listed."});
  EXPECT_EQ(cli.runner->commands().size(), 1U);
}

TEST(PermissionSynchronizer, ARepositoryTargetIsRefusedAfterTheProgressReport) {
  auto cli = scripted_cli({});
  auto synchronizer =
      make_permission_synchronizer(std::getenv("HOME"), cli.reporter, cli.gateway, no_deployer());
  const domain::Endpoint target = domain::GitEndpoint{};

  const auto rows = synchronizer(permission_ports_org("src"), target, one_tab(),
                                 domain::FlsMode::ALL, std::nullopt, kPermissionPortsNotCancelled);

  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, app::WorkflowErrorKind::Validation);
  EXPECT_EQ(rows.error().messages, Strings{std::string{kOrgEndpointRequired}});
  EXPECT_EQ(cli.sink->reports(), Strings{"synchronizingFls"});
  EXPECT_TRUE(cli.runner->commands().empty());
}

TEST(PermissionSynchronizer, ACatalogueFailureReachesTheEngineWithItsSentence) {
  auto cli =
      scripted_cli({{{"data", "query"}, testing::failure("INVALID_TYPE", "No PermissionSet")}});
  auto synchronizer =
      make_permission_synchronizer(std::getenv("HOME"), cli.reporter, cli.gateway, no_deployer());

  const auto rows =
      synchronizer(permission_ports_org("src"), permission_ports_org("tgt"), one_tab(),
                   domain::FlsMode::ADDITIVE, std::nullopt, kPermissionPortsNotCancelled);

  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, app::WorkflowErrorKind::Operation);
  EXPECT_EQ(rows.error().messages,
            Strings{"Salesforce permission-container query failed. INVALID_TYPE"});
  // One run and its single retry.
  EXPECT_EQ(cli.runner->commands().size(), 2U);
}

TEST(PermissionErrorConversion, CancellationsBecomeTheEnginesAndCleanupFailuresFollowTheCause) {
  const deployment::PermissionCatalogError cancelled{
      deployment::PermissionCatalogError::Kind::Cancelled, {}};
  EXPECT_EQ(permission_error_to_workflow_error({cancelled, std::nullopt}).kind,
            app::WorkflowErrorKind::Cancelled);

  const metadata::WorkspaceError cleanup{
      metadata::WorkspaceError::Io{"Could not remove the workspace", {5}}};
  const app::WorkflowError converted = permission_error_to_workflow_error(
      {deployment::FlsSyncError::Message{"Duplicate FLS container Id returned by Salesforce"},
       cleanup});
  EXPECT_EQ(converted.kind, app::WorkflowErrorKind::Operation);
  ASSERT_EQ(converted.messages.size(), 2U);
  EXPECT_EQ(converted.messages[0], "Duplicate FLS container Id returned by Salesforce");
  EXPECT_EQ(converted.messages[1], metadata::display_workspace_error(cleanup));
}

} // namespace
} // namespace quillmark::server::ports
