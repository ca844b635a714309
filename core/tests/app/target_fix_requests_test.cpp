// The target health check and fix as the App asks its ports: only the selected bundles that
// travel as records are checked, only chosen, deletable findings are deleted, and neither
// port is called when there is nothing to ask.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "app/app.h"
#include "app/target_fix_requests.h"
#include "comparison/comparison_session.h"

namespace quillmark::app {
namespace {

using bundle_transfer::BundleObject;
using bundle_transfer::DeleteGroup;
using bundle_transfer::TargetFinding;
using comparison::testing::key;
using comparison::testing::row;
using domain::ComparisonRow;
using metadata_types::MetadataType;

// Defaults to RECORDS scope and an ADD change, which is the shape of bundle row the fix path looks
// for.
ComparisonRow bundle_row(std::string name, std::string document,
                         domain::DeployScope scope = domain::DeployScope::RECORDS) {
  ComparisonRow built = row(MetadataType::ProductBundle, std::move(name), domain::ChangeKind::ADD,
                            std::move(document));
  built.scope = scope;
  return built;
}

std::shared_ptr<comparison::ComparisonSession> fix_session(std::vector<ComparisonRow> rows) {
  comparison::ComparisonContents contents;
  // Alias and username differ on each side, so the tests can tell which one each request field
  // received.
  contents.source_side = domain::AuthorizedOrg{.alias = "src", .username = "s@example.com"};
  contents.target_side = domain::AuthorizedOrg{.alias = "tgt", .username = "t@example.com"};
  contents.source_username = "s@example.com";
  contents.target_username = "t@example.com";
  contents.rows = std::move(rows);
  contents.api_version = "66.0";
  // The session has no workspace, and its release callback reports no error.
  return std::make_shared<comparison::ComparisonSession>(
      std::move(contents), comparison::WorkspaceRelease{
                               nullptr, [] { return std::optional<app_ports::WorkflowError>{}; }});
}

// A finding that can be fixed and carries the id to delete.
TargetFinding deletable(BundleObject object, std::string id) {
  TargetFinding finding;
  finding.object_kind = object;
  finding.fixable = true;
  finding.delete_id = std::move(id);
  return finding;
}

TEST(TargetFixDeletions, ChosenDeletableFindingsGroupByObjectInObjectOrder) {
  TargetFinding not_fixable = deletable(BundleObject::PricebookEntry, "01u-x");
  not_fixable.fixable = false;
  // The trailing numbers are the indexes that the chosen sets below refer to.
  const std::vector<TargetFinding> findings = {
      deletable(BundleObject::PricebookEntry, "01u-1"),            // 0
      deletable(BundleObject::ProductRelatedComponent, "0dS-1"),   // 1
      not_fixable,                                                 // 2
      deletable(BundleObject::Product2, "01t-1"),                  // 3: never deleted
      deletable(BundleObject::PricebookEntry, "01u-2"),            // 4
      deletable(BundleObject::ProductSellingModelOption, "0iO-1"), // 5
  };
  struct Case {
    const char* name;
    std::set<std::size_t> chosen;
    std::vector<DeleteGroup> expected;
  };
  // "all" shows that unfixable findings, Product2 findings and the out-of-range index 99 are
  // dropped. Groups follow a fixed object order, not finding order. Within a group, ids follow
  // finding order, so the choice {4, 0} still yields "01u-1" before "01u-2". Index 6 is one past
  // the last finding.
  const std::vector<Case> cases = {
      {"all",
       {0, 1, 2, 3, 4, 5, 99},
       {{"ProductRelatedComponent", {"0dS-1"}},
        {"ProductSellingModelOption", {"0iO-1"}},
        {"PricebookEntry", {"01u-1", "01u-2"}}}},
      {"two entries in finding order", {4, 0}, {{"PricebookEntry", {"01u-1", "01u-2"}}}},
      {"not fixable, a product and past the end", {2, 3, 6}, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(target_fix_deletions(findings, c.chosen), c.expected);
  }
}

// Only "Kit" survives. "Full" has FULL scope, "Same" is unchanged, "Blocked" is not deployable,
// "Unselected" is not in the selection, and "Model" is not a bundle.
TEST(SelectedBundleDocuments, OnlySelectedChangedRecordRowsOfBundles) {
  ComparisonRow unchanged = bundle_row("Same", "<same/>");
  unchanged.change = domain::ChangeKind::NO_CHANGE;
  ComparisonRow blocked = bundle_row("Blocked", "<blocked/>");
  blocked.deployable = false;
  const std::vector<ComparisonRow> rows = {
      bundle_row("Kit", "<kit/>"),
      bundle_row("Full", "<full/>", domain::DeployScope::FULL),
      unchanged,
      blocked,
      bundle_row("Unselected", "<no/>"),
      row(MetadataType::ConstraintModel, "Model", domain::ChangeKind::ADD, "<model/>"),
  };
  const std::set<metadata_types::ComponentKey> selection = {
      key(MetadataType::ProductBundle, "Kit"),     key(MetadataType::ProductBundle, "Full"),
      key(MetadataType::ProductBundle, "Same"),    key(MetadataType::ProductBundle, "Blocked"),
      key(MetadataType::ConstraintModel, "Model"),
  };
  // The result maps each bundle name to its document text.
  EXPECT_EQ(selected_bundle_documents(rows, selection),
            (bundle_transfer::BundleDocuments{{"Kit", "<kit/>"}}));
}

// Fake fix ports that count their calls and keep the last request each one received. The planner
// answers with a plan of 4 dependents, and the applier answers with one PricebookEntry deletion.
struct TargetFixApp {
  int planner_calls = 0;
  int applier_calls = 0;
  std::optional<bundle_transfer::BundleTransferRequest> planned;
  std::optional<bundle_transfer::TargetFixRequest> applied;

  std::shared_ptr<App> build() {
    // Only the two fix ports are filled in; every other port stays as unfilled_app_ports leaves
    // it.
    app_ports::AppPorts ports = app_ports::unfilled_app_ports();
    // The lambdas capture this, so the fixture must outlive the App built from it.
    ports.target_fix_planner = [this](const bundle_transfer::BundleTransferRequest& request,
                                      app_ports::Probe) {
      ++planner_calls;
      planned = request;
      return std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>(
          bundle_transfer::TargetFixPlan{{}, 4});
    };
    ports.target_fix_applier = [this](const bundle_transfer::TargetFixRequest& request,
                                      app_ports::Probe) {
      ++applier_calls;
      applied = request;
      return std::expected<bundle_transfer::TargetFixResult, app_ports::WorkflowError>(
          bundle_transfer::TargetFixResult{{{"PricebookEntry", 1}}, {}});
    };
    return new_app(std::move(ports));
  }
};

TEST(AppTargetFix, ThePlannerGetsTheSessionsOrgsLabelsDocumentsAndVersion) {
  TargetFixApp fixture;
  const auto app = fixture.build();
  const auto session = fix_session({bundle_row("Kit", "<kit/>"), bundle_row("Other", "<o/>")});
  comparison::testing::SettableProbe probe;
  const auto plan =
      app->plan_target_fix(*session, {key(MetadataType::ProductBundle, "Kit")}, probe);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->dependents, 4U);
  ASSERT_TRUE(fixture.planned);
  // The alias fields receive the sessions' usernames, while the label fields receive the sides'
  // aliases.
  EXPECT_EQ(fixture.planned->source_alias, "s@example.com");
  EXPECT_EQ(fixture.planned->target_alias, "t@example.com");
  EXPECT_EQ(fixture.planned->source_label, "src");
  EXPECT_EQ(fixture.planned->target_label, "tgt");
  // Only the selected "Kit" row reaches the planner; the unselected "Other" row does not.
  EXPECT_EQ(fixture.planned->documents, (bundle_transfer::BundleDocuments{{"Kit", "<kit/>"}}));
  EXPECT_EQ(fixture.planned->api_version, "66.0");

  // No bundle travelling as records: an empty plan, the port not asked.
  const auto empty = app->plan_target_fix(*session, {}, probe);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, bundle_transfer::TargetFixPlan{});
  EXPECT_EQ(fixture.planner_calls, 1);

  // With a cancelled probe, the call returns cancelled_error and the planner count stays at 1, so
  // cancellation is checked before the port is asked.
  probe.cancelled = true;
  const auto cancelled =
      app->plan_target_fix(*session, {key(MetadataType::ProductBundle, "Kit")}, probe);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), app_ports::cancelled_error());
  EXPECT_EQ(fixture.planner_calls, 1);
}

TEST(AppTargetFix, TheApplierGetsTheChosenDeletionsOrIsNotAsked) {
  TargetFixApp fixture;
  const auto app = fixture.build();
  const auto session = fix_session({});
  const std::vector<TargetFinding> findings = {deletable(BundleObject::Product2, "01t-1"),
                                               deletable(BundleObject::PricebookEntry, "01u-1")};
  comparison::testing::SettableProbe probe;
  // Index 0 is a Product2 finding, which is never deleted. No group is left, so an empty result
  // comes back without calling the applier.
  const auto nothing = app->apply_target_fix(*session, findings, {0}, probe);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, bundle_transfer::TargetFixResult{});
  EXPECT_EQ(fixture.applier_calls, 0);

  // Of indexes 0 and 1, only the PricebookEntry finding becomes a group. The deleted count comes
  // straight from the fake applier's answer.
  const auto fixed = app->apply_target_fix(*session, findings, {0, 1}, probe);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->deleted.at("PricebookEntry"), 1U);
  ASSERT_TRUE(fixture.applied);
  EXPECT_EQ(fixture.applied->target_alias, "t@example.com");
  EXPECT_EQ(fixture.applied->api_version, "66.0");
  EXPECT_EQ(fixture.applied->groups, (std::vector<DeleteGroup>{{"PricebookEntry", {"01u-1"}}}));
}

} // namespace
} // namespace quillmark::app
