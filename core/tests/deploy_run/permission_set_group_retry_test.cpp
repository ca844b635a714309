// A Permission Set Group that failed with Permission Sets of the same deployment is sent once
// more without the members the target still lacks.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deploy_run/permission_retry.h"
#include "deploy_run/permission_set_group_retry.h"
#include "retry_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ChangeKind;
using domain::DeployMode;
using packaging::DeployOutcomeStatus;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace testing;

// Checks the retry of a Permission Set Group whose deploy failed alongside Permission Sets of the
// same run. group_retry_document builds the group's source text from a member list, with one
// permissionSets element per name. The tests seed a DeployRunResult with failed and retried
// Permission Set rows and call retry_permission_set_groups with the rows, that result, the mode
// and the names the target already holds. A ScriptedDeployer records what the retry sends, and the
// group's outcome row is checked for its new status and note. The note builders psg_retry_note and
// kept_permission_sets_note are checked on their own.
std::string group_retry_document(std::vector<std::string> members) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PermissionSetGroup "
                     "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n    <label>G</label>\n";
  for (const auto& member : members) {
    text += "    <permissionSets>" + member + "</permissionSets>\n";
  }
  return text + "</PermissionSetGroup>\n";
}

// NewRetried's successful row carries the permission set retry note, and the first test expects
// such a member to be kept in the group.
const std::string kRetriedNote =
    std::string(kPermissionSetRetryTitle) + ": left out after the target named them: ManageFoo.";

TEST(PermissionSetGroupRetry, MembersThatFailedAreLeftOutAndTheRowSaysWhichOnes) {
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSetGroup", "Sales", ChangeKind::ADD,
          group_retry_document({"Existing", "NewFailed", "NewRetried"}))};
  auto result = evaluated_result({
      failed("PermissionSet", "NewFailed", "Unknown user permission: X", ChangeKind::ADD),
      outcome("PermissionSet", "NewRetried", DeployOutcomeStatus::SUCCEEDED, kRetriedNote,
              ChangeKind::ADD),
      failed("PermissionSetGroup", "Sales", "Permission set NewFailed not found", ChangeKind::ADD),
  });
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  SettableProbe probe;
  // Existing is the only member the target already has. NewFailed failed and is not in the target,
  // so it is the one cut, which leaves 2 of 3 members as the expected note reads.
  retry_permission_set_groups(app->ports(), *org_session(), rows, result, DeployMode::BEST_EFFORT,
                              {"Existing"}, probe);
  // The trimmed group goes out in one deploy, and the default script answers success, so the group
  // row turns SUCCEEDED.
  ASSERT_EQ(deployer.calls->size(), 1U);
  const auto& sent = deployer.calls->front().rows.front().snapshot.metadata;
  EXPECT_THAT(sent, Not(HasSubstr("NewFailed")));
  EXPECT_THAT(sent, HasSubstr("NewRetried"));
  // Index 2 is the group's own row. It takes the retry's answer, and that answer's empty success
  // message is followed directly by the retry note and the kept-members note.
  EXPECT_EQ(result.outcome_rows[2],
            outcome("PermissionSetGroup", "Sales", DeployOutcomeStatus::SUCCEEDED,
                    "Retried this Permission Set Group without the Permission Set(s) that did not "
                    "deploy in this run: Kept 2 of 3 permission sets in this group; 1 left out: "
                    "NewFailed.",
                    ChangeKind::ADD));
}

TEST(PermissionSetGroupRetry, NotesWhenNothingWasCut) {
  // B is in both arguments and is named as deployed on its own retry. With nothing cut, the note
  // says no reference was left out.
  EXPECT_EQ(psg_retry_note({"A", "B"}, {"B", "C"}),
            "no reference was left out; B deployed on its own retry in this run.");
  // With an empty second set, the note says every referenced Permission Set failed.
  EXPECT_EQ(psg_retry_note({"A"}, {}),
            "Every referenced Permission Set failed in this deployment.");
  std::set<std::string> many;
  for (int i = 10; i < 22; ++i) {
    many.insert("S" + std::to_string(i));
  }
  // Twelve names, S10 to S21, are left out of 15, so kept is 15 - 12 = 3. The first ten are listed
  // in set order and the other two are only counted.
  EXPECT_EQ(kept_permission_sets_note({"", many, 15}),
            "Kept 3 of 15 permission sets in this group; 12 left out: S10, S11, S12, S13, S14, "
            "S15, S16, S17, S18, S19, ... and 2 more.");
  // When nothing is left out there is no note at all.
  EXPECT_EQ(kept_permission_sets_note({"", {}, 3}), std::nullopt);
}

TEST(PermissionSetGroupRetry, AGroupWhoseMembersAllStillExistIsRetriedWithTheFailureNote) {
  // The failed member already existed in the target, so it stays; nothing is cut.
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSetGroup", "Sales", ChangeKind::UPDATE, group_retry_document({"Old"}))};
  // Old failed but is in the target set, so no member is cut and the group is sent again
  // unchanged.
  auto result = evaluated_result(
      {failed("PermissionSet", "Old", "bad"), failed("PermissionSetGroup", "Sales", "bad member")});
  ScriptedDeployer deployer;
  // The retry fails again. The expected message is this answer's text, a space, then the retry
  // note.
  deployer.script = answer_each([](const domain::ComparisonRow& sent) {
    return failed("PermissionSetGroup", sent.name(), "still bad");
  });
  const auto app = deployer.app();
  SettableProbe probe;
  retry_permission_set_groups(app->ports(), *org_session(), rows, result, DeployMode::BEST_EFFORT,
                              {"Old"}, probe);
  EXPECT_EQ(
      result.outcome_rows[1].message,
      "still bad Retried this Permission Set Group without the Permission Set(s) that did not "
      "deploy in this run: Every referenced Permission Set failed in this deployment.");
}

TEST(PermissionSetGroupRetry, GroupsUntouchedByThisRunsPermissionSetsAreLeftAlone) {
  const std::vector<domain::ComparisonRow> rows{
      row("PermissionSetGroup", "Sales", ChangeKind::UPDATE, group_retry_document({"failed"}))};
  // The member differs from the failed permission set only in letter case.
  const auto base = evaluated_result({failed("PermissionSet", "Failed", "bad", ChangeKind::ADD),
                                      failed("PermissionSetGroup", "Sales", "bad member")});
  struct Case {
    const char* label;
    DeployMode mode;
    std::shared_ptr<comparison::ComparisonSession> session;
  };
  // Every case keeps the member that differs only in letter case. The second and third cases add a
  // validate-only run or a Git target, and each case must send nothing and leave the rows as they
  // were.
  for (const auto& c : {Case{"case differs", DeployMode::BEST_EFFORT, org_session()},
                        Case{"validate only", DeployMode::VALIDATE_ONLY, org_session()},
                        Case{"git target", DeployMode::BEST_EFFORT, git_target_session()}}) {
    // Each case gets a fresh copy, so one case's changes cannot reach the next case or the
    // comparison with base.
    auto result = base;
    ScriptedDeployer deployer;
    const auto app = deployer.app();
    SettableProbe probe;
    // The set of names the target already holds is passed empty here.
    retry_permission_set_groups(app->ports(), *c.session, rows, result, c.mode, {}, probe);
    EXPECT_THAT(*deployer.calls, IsEmpty()) << c.label;
    EXPECT_EQ(result.outcome_rows, base.outcome_rows) << c.label;
  }
}

} // namespace
} // namespace quillmark::deploy_run
