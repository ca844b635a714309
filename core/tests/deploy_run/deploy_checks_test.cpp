// The mode checks, the missing-object check, the deploy-row copy and the pending clean-up.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/deploy_checks.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;
using domain::DeployScope;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Returns the row with its deploy scope replaced.
ComparisonRow scoped(ComparisonRow row, DeployScope scope) {
  row.scope = scope;
  return row;
}

TEST(DeployChecks, ModeRulesApplyToTheirOwnModesOnly) {
  struct Case {
    std::string name;
    DeployMode mode;
    ChangeKind record_change;
    comparison::TargetOrgClass target;
    bool allowance;
    std::optional<std::string_view> refusal;
  };
  // Changed record rows refuse validate-only and all-or-nothing, while an unchanged record row
  // does not; best effort on a production target is refused unless the contents allow it, while
  // all-or-nothing on production and best effort on an unconfirmed target pass.
  const std::vector<Case> cases = {
      {"validate with a changed record row", DeployMode::VALIDATE_ONLY, ChangeKind::ADD,
       comparison::TargetOrgClass::NonProduction, false, kRecordsNeedBestEffortText},
      {"all or nothing with a changed record row", DeployMode::ALL_OR_NOTHING, ChangeKind::UPDATE,
       comparison::TargetOrgClass::NonProduction, false, kRecordsNeedBestEffortText},
      {"validate with an unchanged record row", DeployMode::VALIDATE_ONLY, ChangeKind::NO_CHANGE,
       comparison::TargetOrgClass::NonProduction, false, std::nullopt},
      {"all or nothing on production", DeployMode::ALL_OR_NOTHING, ChangeKind::NO_CHANGE,
       comparison::TargetOrgClass::Production, false, std::nullopt},
      {"best effort on production", DeployMode::BEST_EFFORT, ChangeKind::ADD,
       comparison::TargetOrgClass::Production, false, kBestEffortOnProductionText},
      {"best effort on production when allowed", DeployMode::BEST_EFFORT, ChangeKind::ADD,
       comparison::TargetOrgClass::Production, true, std::nullopt},
      {"best effort with records", DeployMode::BEST_EFFORT, ChangeKind::ADD,
       comparison::TargetOrgClass::Unconfirmed, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ComparisonRow bundle = scoped(
        testing::row(MetadataType::ProductBundle, "Bundle", c.record_change), DeployScope::RECORDS);
    comparison::ComparisonContents contents =
        testing::org_contents({testing::row(MetadataType::ApexClass, "Foo"), bundle});
    contents.target_org_class = c.target;
    contents.allow_best_effort_on_production = c.allowance;
    testing::SessionFixture fixture(std::move(contents));
    // The selection holds both the Apex class and the bundle; the result is the refusal text, or
    // nothing when the mode is allowed.
    EXPECT_EQ(check_deploy_mode(*fixture.session, c.mode,
                                {{MetadataType::ApexClass, "Foo"}, bundle.key()}),
              c.refusal);
  }
}

TEST(DeployChecks, FieldsOfANewObjectNeedTheObjectRow) {
  testing::SessionFixture fixture(testing::org_contents({
      testing::row(MetadataType::CustomObject, "Zed__c", ChangeKind::ADD),
      testing::row(MetadataType::CustomObject, "Able__c", ChangeKind::ADD),
      testing::row(MetadataType::CustomObject, "Account", ChangeKind::UPDATE),
  }));
  // Zed__c and Able__c are new objects whose rows are not selected; Account is an update, so its
  // field needs no object row, and "NoDot" has no object part and is passed over.
  const comparison::RowSelection fields = {
      {MetadataType::CustomField, "Zed__c.One__c"},
      {MetadataType::CustomField, "Zed__c.Two__c"},
      {MetadataType::CustomField, "Able__c.Three__c"},
      {MetadataType::CustomField, "Account.X__c"},
      {MetadataType::CustomField, "NoDot"},
  };
  const auto refusal = check_missing_target_objects(*fixture.session, fields);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind, app_ports::WorkflowErrorKind::Validation);
  // One message names each missing object once, Zed__c despite its two fields, in name order with
  // Able__c first.
  EXPECT_EQ(refusal->messages,
            std::vector<std::string>{
                "Missing target object 'Able__c': select its object row or deselect its fields. "
                "Missing target object 'Zed__c': select its object row or deselect its fields."});

  // Selecting both object rows clears the refusal.
  comparison::RowSelection with_objects = fields;
  with_objects.insert({MetadataType::CustomObject, "Zed__c"});
  with_objects.insert({MetadataType::CustomObject, "Able__c"});
  EXPECT_FALSE(check_missing_target_objects(*fixture.session, with_objects));
}

TEST(DeployChecks, CopiesChosenDeployableRowsAndUnchangedOnesOnlyWhenAccessTravels) {
  ComparisonRow blocked = testing::row(MetadataType::ApexClass, "Blocked");
  blocked.deployable = false;
  const std::vector<ComparisonRow> rows = {
      testing::row(MetadataType::ApexClass, "Changed"),
      testing::row(MetadataType::ApexClass, "Same", ChangeKind::NO_CHANGE),
      blocked,
      testing::row(MetadataType::ApexClass, "Unchosen"),
  };
  const comparison::RowSelection chosen = {{MetadataType::ApexClass, "Changed"},
                                           {MetadataType::ApexClass, "Same"},
                                           {MetadataType::ApexClass, "Blocked"}};
  const auto names = [](const std::vector<ComparisonRow>& copies) {
    std::vector<std::string> out;
    for (const ComparisonRow& copy : copies) {
      out.push_back(copy.name());
    }
    return out;
  };
  // With FlsMode NONE only the changed row is copied, and the unchanged one joins with ADDITIVE;
  // Blocked is not deployable and Unchosen is not selected, so neither is copied in any mode.
  EXPECT_EQ(names(copy_deploy_rows(rows, chosen, domain::FlsMode::NONE)),
            std::vector<std::string>{"Changed"});
  EXPECT_EQ(names(copy_deploy_rows(rows, chosen, domain::FlsMode::ADDITIVE)),
            (std::vector<std::string>{"Changed", "Same"}));
  // With no selection nothing is copied, whatever the mode.
  EXPECT_TRUE(copy_deploy_rows(rows, {}, domain::FlsMode::ALL).empty());
}

TEST(DeployChecks, AFailingCleanUpIsRetriedUntilItSucceedsAndNeverAfter) {
  // The session's clean-up attempts answer from a queue: two failures, after which an attempt
  // succeeds.
  testing::SessionFixture fixture(testing::org_contents({}));
  *fixture.cleanup_answers = {
      app_ports::WorkflowError{{"Could not remove the workspace.", "  "},
                               "tgt",
                               app_ports::WorkflowErrorKind::Operation},
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "Still busy."),
  };
  const app_ports::WorkflowError own =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, "Own failure.");
  // The first call appends the first failure's non-blank message; the own error's kind is kept and
  // its detail stays empty.
  const app_ports::WorkflowError first = append_cleanup_failures(own, *fixture.session);
  EXPECT_EQ(first.messages,
            (std::vector<std::string>{"Own failure.", "Could not remove the workspace."}));
  EXPECT_EQ(first.kind, app_ports::WorkflowErrorKind::Validation);
  EXPECT_FALSE(first.detail);
  // The second call attempts the clean-up again and appends the next failure.
  EXPECT_EQ(append_cleanup_failures(own, *fixture.session).messages,
            (std::vector<std::string>{"Own failure.", "Still busy."}));
  // The third attempt succeeds, so the error comes back unchanged; after that no failure is
  // pending and no clean-up is attempted again, which leaves three calls in all.
  EXPECT_EQ(append_cleanup_failures(own, *fixture.session), own);
  EXPECT_FALSE(take_cleanup_failure(*fixture.session));
  EXPECT_EQ(*fixture.cleanup_calls, 3);
}

} // namespace
} // namespace quillmark::deploy_run
