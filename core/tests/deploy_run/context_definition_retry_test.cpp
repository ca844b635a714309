// Context Definitions lose, before the deploy, the references the target lacks and, after it, the
// references that failed in this run or that the target named, and are sent again.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deploy_run/context_definition_retry.h"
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

// Builds one contextAttrHydrationDetails element, the field reference the filters count: object
// Account with field Name gives a reference to Account.Name.
std::string detail(std::string_view object, std::string_view field) {
  return "<contextAttrHydrationDetails><objectName>" + std::string(object) +
         "</objectName><queryAttribute>" + std::string(field) +
         "</queryAttribute></contextAttrHydrationDetails>";
}

// Wraps the given elements, each on its own line with a four-space indent, in a ContextDefinition
// root with the metadata namespace.
std::string context_document(std::vector<std::string> items) {
  std::string text = "<ContextDefinition xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
  for (const auto& item : items) {
    text += "    " + item + "\n";
  }
  return text + "</ContextDefinition>\n";
}

// The checker takes a message, a reference name and two flags, and must find the name as a whole,
// not inside a longer word.
TEST(ContextDefinitionRetry, MessageNamesReferenceOnlyAsAWholeName) {
  struct Case {
    std::string message;
    std::string name;
    bool followed_by_word;
    bool qualified;
    bool named;
  };
  // Traced from the rows: "MyStatus__cX" holds Status__c only inside a longer word, so it is not
  // named; with the third flag, "Shipment__c.Weight__c" does not name Shipment__c but
  // "Shipment__c.9" does; with the fourth flag, Status__c after "Contact." is not named but after
  // "v1." it is; a name right after non-ASCII bytes is not named, and an empty name never is.
  const std::vector<Case> cases{
      {"No such column Contact.Status__c", "Contact.Status__c", false, false, true},
      {"No such column Contact.Status__c", "Status__c", false, true, false},
      {"No such column Contact.Status__c", "Status__c", false, false, true},
      {"Field MyStatus__cX is bad", "Status__c", false, false, false},
      {"Bad Status__c; then Status__c.", "Status__c", true, true, true},
      {"Object Shipment__c.Weight__c missing", "Shipment__c", true, true, false},
      {"Object Shipment__c.9 missing", "Shipment__c", true, true, true},
      {"v1.Status__c", "Status__c", false, true, true},
      {"\xC3\xA9"
       "Status__c",
       "Status__c", false, false, false},
      {"anything", "", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_names_reference(c.message, c.name, c.followed_by_word, c.qualified), c.named)
        << c.message << " / " << c.name;
  }
}

// Sales holds a reference the target lacks, Broken cannot be parsed, Other is not a Context
// Definition and Edited is the user's own edit.
TEST(ContextDefinitionRetry, BeforeTheDeployReferencesTheTargetLacksAreCutAndUnreadableRowsLeave) {
  const auto type = type_named("ContextDefinition");
  auto edited = row("ContextDefinition", "Edited", ChangeKind::UPDATE,
                    context_document({detail("Account", "Region__c")}));
  edited.edited = true;
  std::vector<domain::ComparisonRow> rows{
      row("ContextDefinition", "Sales", ChangeKind::ADD,
          context_document({detail("Account", "Name"), detail("Account", "Region__c")})),
      row("ContextDefinition", "Broken", ChangeKind::ADD, "<ContextDefinition><oops>"),
      row("ApexClass", "Other"), edited};
  const ContextNameSets source{{{"Account", "Name"}, {"Account", "Region__c"}}, {"Account"}};
  // The target lists only "account" and "name" in lower case, yet Account.Name is kept, so names
  // match regardless of case; Account.Region__c is the one reference the target lacks.
  const ContextNameSets target{{{"account", "name"}}, {"Account"}};
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  const auto preparation =
      filter_context_definitions_before_deploy(rows, type, source, target, {}, app->ports());
  // Broken leaves the rows and returns as an extra outcome row, so Edited moves to index 2, behind
  // Other.
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_THAT(rows[0].snapshot.metadata, Not(HasSubstr("Region__c")));
  // The user's own text deploys as written.
  EXPECT_EQ(rows[2].snapshot.metadata, edited.snapshot.metadata);
  EXPECT_FALSE(preparation.notes.contains(key("ContextDefinition", "Edited")));
  ASSERT_EQ(preparation.extra_outcome_rows.size(), 1U);
  EXPECT_EQ(preparation.extra_outcome_rows[0].name, "Broken");
  EXPECT_THAT(preparation.extra_outcome_rows[0].message,
              HasSubstr("Could not parse the context definition document: "));
  // Kept 1 of 2: Account.Name matched the target and Account.Region__c did not.
  EXPECT_EQ(preparation.notes.at(key("ContextDefinition", "Sales")),
            "Kept 1 of 2 field references and 0 of 0 object mappings in this context; 1 left out: "
            "Account.Region__c.");
  // The text from before the filter is kept per row for the retry after the deploy.
  EXPECT_THAT(preparation.unfiltered_texts.at(key("ContextDefinition", "Sales")),
              HasSubstr("Region__c"));
}

// Shared set-up: Sales holds three references, one of them to the field Account.Rating__c, which
// is itself a new row of this run.
struct ContextRetry : ::testing::Test {
  std::string unfiltered = context_document(
      {detail("Account", "Name"), detail("Account", "Rating__c"), detail("Contact", "Status__c")});
  std::vector<domain::ComparisonRow> rows{
      row("ContextDefinition", "Sales", ChangeKind::ADD, unfiltered),
      row("CustomField", "Account.Rating__c", ChangeKind::ADD)};
  // The pre-filter text the retry cuts from, keyed by the row's type and name.
  StepNotes unfiltered_texts{{key("ContextDefinition", "Sales"), unfiltered}};
  // Notes earlier steps left per row; the retry puts a row's note ahead of its own text.
  StepNotes step_notes;
  ContextNameSets source_names;
  ContextNameSets target_names;
  SettableProbe probe;

  // Maps each outcome's type and name to its message, so the retry can read what the run reported
  // for each row.
  MessagesByKey messages_of(const DeployRunResult& result) const {
    MessagesByKey messages;
    for (const auto& outcome : result.outcome_rows) {
      messages[{outcome.type, outcome.name}] = outcome.message;
    }
    return messages;
  }

  void run(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
           DeployRunResult& result, DeployMode mode = DeployMode::BEST_EFFORT) {
    // Read before the retry runs, so it holds the messages of the first deploy and not those of
    // any retry pass.
    const auto messages = messages_of(result);
    retry_context_definitions({ports, session, rows, mode, source_names, target_names,
                               unfiltered_texts, messages, step_notes},
                              result, probe);
  }
};

// Sales failed with a message naming Status__c and the new field Account.Rating__c failed, so both
// references are cut from the unfiltered text.
TEST_F(ContextRetry, AFailedNewFieldAndANamedFieldAreCutPassByPass) {
  auto result = evaluated_result(
      {failed("ContextDefinition", "Sales", "No such column 'Status__c' on entity Contact",
              ChangeKind::ADD),
       failed("CustomField", "Account.Rating__c", "Picklist values missing", ChangeKind::ADD)});
  // An earlier step's note; the expected message starts with it.
  step_notes[key("ContextDefinition", "Sales")] =
      "Release version 3.0 rewritten to the target's 2.0.";
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  run(app->ports(), *org_session(), result);

  // Pass 1 cut both the failed field and the named one; the success ends the passes.
  ASSERT_EQ(deployer.calls->size(), 1U);
  // The document of the first row in the single retry deploy, the Sales text that was sent.
  const auto& sent = deployer.calls->front().rows.front().snapshot.metadata;
  EXPECT_THAT(sent, Not(HasSubstr("Rating__c")));
  EXPECT_THAT(sent, Not(HasSubstr("Status__c")));
  EXPECT_EQ(result.outcome_rows[0],
            outcome("ContextDefinition", "Sales", DeployOutcomeStatus::SUCCEEDED,
                    "Release version 3.0 rewritten to the target's 2.0. Retry of this Context "
                    "Definition without the references that did not deploy in this run or that "
                    "the target named: Kept 1 of 3 field references and 0 of 0 object mappings "
                    "in this context; 2 left out: Account.Rating__c, Contact.Status__c.",
                    ChangeKind::ADD));
}

// Only the failed new field is cut, since Sales succeeded with no message to name anything; the
// rejected retry is appended to the filter note without turning the row to FAILED.
TEST_F(ContextRetry, AnEarlierSuccessStandsWhenItsRetryIsRejected) {
  auto result =
      evaluated_result({succeeded("ContextDefinition", "Sales", ChangeKind::ADD),
                        failed("CustomField", "Account.Rating__c", "bad", ChangeKind::ADD)});
  ScriptedDeployer deployer;
  deployer.script = answer_each([](const domain::ComparisonRow& sent) {
    return failed("ContextDefinition", sent.name(), "Rejected again", ChangeKind::ADD);
  });
  const auto app = deployer.app();
  run(app->ports(), *org_session(), result);
  EXPECT_EQ(result.outcome_rows[0].status, DeployOutcomeStatus::SUCCEEDED);
  EXPECT_EQ(result.outcome_rows[0].message,
            "Kept 2 of 3 field references and 0 of 0 object mappings in this context; 1 left out: "
            "Account.Rating__c. Retry of this Context Definition without the references that did "
            "not deploy in this run or that the target named was rejected: Rejected again");
}

// The retry deploy call itself fails with an empty error, so the note ends with an empty error
// text after the colon.
TEST_F(ContextRetry, AFailedRetryDeployIsNotedOnlyOnEarlierSuccesses) {
  auto result =
      evaluated_result({succeeded("ContextDefinition", "Sales", ChangeKind::ADD),
                        failed("CustomField", "Account.Rating__c", "bad", ChangeKind::ADD)});
  ScriptedDeployer deployer;
  deployer.script = [](const std::vector<domain::ComparisonRow>&)
      -> std::expected<packaging::PackageDeployResult, app_ports::WorkflowError> {
    return std::unexpected(app_ports::WorkflowError{});
  };
  const auto app = deployer.app();
  run(app->ports(), *org_session(), result);
  EXPECT_EQ(result.outcome_rows[0].message,
            "Retry of this Context Definition without the references that did not deploy in this "
            "run or that the target named could not reach the target: ");
}

// Without ChangeKind::ADD the failed field counts as an updated one, so nothing is cut and no
// retry deploy is made.
TEST_F(ContextRetry, AnUpdatedFieldThatFailedIsNotCutAndNothingIsSent) {
  auto result = evaluated_result({succeeded("ContextDefinition", "Sales", ChangeKind::ADD),
                                  failed("CustomField", "Account.Rating__c", "bad")});
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  run(app->ports(), *org_session(), result);
  EXPECT_THAT(*deployer.calls, IsEmpty());
}

TEST_F(ContextRetry, AReferenceAlreadyAbsentFromTheUnfilteredTextIsRetriedWithItsOwnNote) {
  // The deployed text still names the failed field; the text before the filter does not, so the
  // filter cuts nothing and the note says so.
  unfiltered_texts = {
      {key("ContextDefinition", "Sales"),
       context_document({detail("Account", "Name"), detail("Contact", "Status__c")})}};
  // Sales's own message names nothing and the failed field is missing from the pre-filter text,
  // yet one retry deploy is still made and its note says nothing was cut.
  auto result =
      evaluated_result({failed("ContextDefinition", "Sales", "Unrelated failure", ChangeKind::ADD),
                        failed("CustomField", "Account.Rating__c", "bad", ChangeKind::ADD)});
  ScriptedDeployer deployer;
  const auto app = deployer.app();
  run(app->ports(), *org_session(), result);
  ASSERT_EQ(deployer.calls->size(), 1U);
  EXPECT_EQ(result.outcome_rows[0],
            outcome("ContextDefinition", "Sales", DeployOutcomeStatus::SUCCEEDED,
                    "Retry of this Context Definition without the references that did not deploy "
                    "in this run or that the target named: Every reference that did not deploy in "
                    "this run or that the target named was already absent from this document.",
                    ChangeKind::ADD));
}

TEST_F(ContextRetry, PassesStopAfterThree) {
  // Each answer names one more field, so every pass finds something new to cut.
  unfiltered = context_document({detail("A", "F1__c"), detail("A", "F2__c"), detail("A", "F3__c"),
                                 detail("A", "F4__c"), detail("A", "F5__c")});
  // Only the Context Definition is a row here, so every cut comes from names in the deploy
  // messages.
  rows = {row("ContextDefinition", "Sales", ChangeKind::ADD, unfiltered)};
  unfiltered_texts = {{key("ContextDefinition", "Sales"), unfiltered}};
  // The first deploy named F1 and the answers then name F2, F3 and F4 in turn, so passes one to
  // three cut F1, F2 and F3 and the answer naming F4 remains in the row's message.
  auto result = evaluated_result(
      {failed("ContextDefinition", "Sales", "Bad field A.F1__c", ChangeKind::ADD)});
  ScriptedDeployer deployer;
  // Shared so every copy of the answering lambda advances one counter, which starts at 2 because
  // the first deploy already named F1.
  auto next = std::make_shared<int>(2);
  deployer.script = answer_each([next](const domain::ComparisonRow& sent) {
    return failed("ContextDefinition", sent.name(),
                  "Bad field A.F" + std::to_string((*next)++) + "__c", ChangeKind::ADD);
  });
  const auto app = deployer.app();
  run(app->ports(), *org_session(), result);
  // Three deploys, not four: the passes stop while F4 and F5 are still in the text.
  EXPECT_EQ(deployer.calls->size(), 3U);
  EXPECT_THAT(result.outcome_rows[0].message,
              HasSubstr("Bad field A.F4__c Retry of this Context Definition"));
}

// Validate-only and all-or-nothing runs send nothing, nor does a best-effort run whose target is a
// git endpoint, and that last run also leaves every outcome row as it was.
TEST_F(ContextRetry, OnlyBestEffortBetweenTwoOrgsRetries) {
  const auto base =
      evaluated_result({failed("ContextDefinition", "Sales", "x", ChangeKind::ADD),
                        failed("CustomField", "Account.Rating__c", "bad", ChangeKind::ADD)});
  for (const auto mode : {DeployMode::VALIDATE_ONLY, DeployMode::ALL_OR_NOTHING}) {
    auto result = base;
    ScriptedDeployer deployer;
    run(deployer.ports(), *org_session(), result, mode);
    EXPECT_THAT(*deployer.calls, IsEmpty());
  }
  auto result = base;
  ScriptedDeployer deployer;
  run(deployer.ports(), *git_target_session(), result);
  EXPECT_THAT(*deployer.calls, IsEmpty());
  EXPECT_EQ(result.outcome_rows, base.outcome_rows);
}

} // namespace
} // namespace quillmark::deploy_run
