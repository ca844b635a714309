// The two note rules and the folding of one step's notes and withheld rows into the result.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/outcome_notes.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// Both rules trim the message, including an ideographic space, and join it to the note with one
// space; an empty trimmed message yields the note alone. Only append_sentence adds a period when
// the trimmed message does not end in . ? or !.
TEST(OutcomeNotes, JoinRulesTrimTheMessageAndCloseSentencesOnlyForTheSentenceRule) {
  struct Case {
    std::string message;
    std::string row_note;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"", "N", "N"},
      {" \t\u3000", "N", "N"},
      {"Failed  ", "Failed N", "Failed. N"},
      {"Done.", "Done. N", "Done. N"},
      {"Why?", "Why? N", "Why? N"},
      {"Stop!\n", "Stop! N", "Stop! N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(append_row_note(c.message, "N"), c.row_note);
    EXPECT_EQ(append_sentence(c.message, "N"), c.sentence);
  }
}

// A note reaches every row whose key matches, succeeded or failed, and notes with no matching row
// are dropped. Withheld rows are appended after the existing rows, and the summary is left
// unchanged.
TEST(OutcomeNotes, StepNotesReachEveryRowOfTheirComponentThenTheWithheldRowsFollow) {
  const auto group = testing::type_named("PermissionSetGroup");
  DeployRunResult result;
  result.outcome_rows = {
      {"Ops", group, "Deployed.", domain::ChangeKind::UPDATE, DeployOutcomeStatus::SUCCEEDED},
      {"Other", group, "", domain::ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED},
      {"Ops", group, "Again ", domain::ChangeKind::UPDATE, DeployOutcomeStatus::FAILED},
  };
  result.summary = "kept";
  const StepNotes notes = {{{group, "Ops"}, "Left out: X."}, {{group, "Absent"}, "Never shown."}};
  const DeployOutcomeRow withheld{"Late", group, "Could not be read.", domain::ChangeKind::ADD,
                                  DeployOutcomeStatus::FAILED};
  apply_step_notes(result, notes, {withheld});
  ASSERT_EQ(result.outcome_rows.size(), 4U);
  EXPECT_EQ(result.outcome_rows[0].message, "Deployed. Left out: X.");
  // Other has no note, so its empty message stays empty.
  EXPECT_EQ(result.outcome_rows[1].message, "");
  // The row-note rule trims "Again " but adds no period.
  EXPECT_EQ(result.outcome_rows[2].message, "Again Left out: X.");
  EXPECT_EQ(result.outcome_rows[3], withheld);
  EXPECT_EQ(result.summary, "kept");
}

} // namespace
} // namespace quillmark::deploy_run
